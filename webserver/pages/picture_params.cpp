#include "webserver/pages/picture_params.h"

#include <QFile>
#include <algorithm>

#include "reportengine/charts/chart_template.h"
#include "webserver/core/request_context.h"
#include "webserver/core/server_properties.h"
#include "webserver/core/web_files.h"

int BoundedPictureSide(const TIdVardelContext& context, int pixels) {
    const int limit = context.Properties ? context.Properties->MaxPictureSize : kDefaultMaxPictureSize;
    return std::clamp(pixels, 0, std::max(1, limit));
}

double MaxPictureDays(const TIdVardelContext& context) {
    const double days = context.Properties ? context.Properties->MaxPictureDays : kDefaultMaxPictureDays;
    return days > 0 ? days : 1;
}

TDateTime BoundedPeriodStart(const TIdVardelContext& context, TDateTime start, TDateTime end) {
    const double days = MaxPictureDays(context);
    return end - start > days ? end - days : start;
}

bool LoadWebChartTemplate(const TIdVardelContext& context, const QString& name, TChartTemplate& chart,
                          QString& error) {
    QFile file(ResolveProfileFile(context, name));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The chart template %1 cannot be read").arg(name.mid(1));
        return false;
    }
    if (file.size() > kMaxChartTemplateBytes) {
        error = QStringLiteral("The chart template %1 is too large").arg(name.mid(1));
        return false;
    }
    return LoadChartTemplate(file.readAll(), chart, &error);
}

void SetJpegBody(httplib::Response& reply, const QByteArray& jpeg) {
    reply.body.assign(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
}
