#include "tests/desktop/support/tagconfig_asset_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace qorv::testing {

QByteArray AssetFixtureJpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

void FillAssetPropertiesFixture(TVardelDatabase* db) {
    const struct {
        int id, location, link;
        const char *name, *type;
        QByteArray data;
    } assets[] = {
        {601, 101, 601, "Site photo", "image/jpeg", AssetFixtureJpeg()},
        {602, 102, 601, "Site photo (pump)", "image/jpeg", QByteArray()},
        {603, 101, 603, "Operating notes", "text/html",
         "<html><head><title>notes</title></head><body>notes<script>document.title = 'script ran';\n"
         "document.body.appendChild(document.createElement('iframe'));</script></body></html>"},
    };
    for (const auto& asset : assets) {
        try {
            TADOQuery query(db);
            query.SetSQL(QStringLiteral(
                "INSERT INTO DIGITALASSETS (ASSETID, LOCID, LINKID, ASSETNAME, ORDERNR, DISPLAYMODE, DISPLAYRIGHT, "
                "WIDTH, HEIGHT, CONTENTTYPE, DESCRIPTION, ASSETDATA) VALUES (:id, :loc, :link, :name, :id, 0, 15, 640, "
                "480, :type, 'fixture asset', :data)"));
            SetQueryParam(query.Parameters, QStringLiteral("id"), asset.id, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("loc"), asset.location, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("link"), asset.link, false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("name"), QString::fromUtf8(asset.name), false, 0);
            SetQueryParam(query.Parameters, QStringLiteral("type"), QString::fromUtf8(asset.type), false, 0);
            SetBlobParam(query.Parameters, QStringLiteral("data"), asset.data);
            query.ExecSQL();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "asset " << asset.id << ": " << failure.what();
        }
    }
}

}  // namespace qorv::testing
