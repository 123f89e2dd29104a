/*
 * Turns left clicks into line edits into calls of a handler, by way of one event filter object per
 * owner. The filter is found again by its object name among the owner's direct children, which is
 * how a later call replaces or removes it.
 */
#include "desktop/tagconfig/setpoints/edit_click.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

const char* const kEditClickFilterName = "editClickFilter";

class TEditClickFilter : public QObject {
public:
    TEditClickFilter(QWidget* owner, std::function<bool(QLineEdit*)> handler)
        : QObject(owner), handler_(std::move(handler)) {
        setObjectName(QString::fromLatin1(kEditClickFilterName));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // The call comes on the button's release, not on the press. Returning true from here stops
        // the event before the edit sees it.
        if (edit && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            return handler_(edit);
        }
        return false;
    }

private:
    std::function<bool(QLineEdit*)> handler_;
};

}  // namespace

void CallOnEditClick(QWidget* owner, const QList<QLineEdit*>& edits, std::function<bool(QLineEdit*)> handler) {
    // The old filter goes first; with two installed, a click the newer handler declined would also
    // reach the older one.
    StopEditClickCalls(owner, edits);
    auto* filter = new TEditClickFilter(owner, std::move(handler));
    for (QLineEdit* edit : edits) {
        edit->installEventFilter(filter);
    }
}

void StopEditClickCalls(QWidget* owner, const QList<QLineEdit*>& edits) {
    // Only this file names an object so; the filter has no meta-object of its own.
    QObject* filter = owner->findChild<QObject*>(QString::fromLatin1(kEditClickFilterName), Qt::FindDirectChildrenOnly);
    if (!filter) {
        return;
    }
    for (QLineEdit* edit : edits) {
        edit->removeEventFilter(filter);
    }
    // Deleting the filter also ends its calls for edits not in the list, as Qt drops a destroyed
    // filter object.
    delete filter;
}
