/*
 * Adds three assets that cover the cases the properties dialog tells apart: one with its own
 * picture, one that borrows that picture through its link id, and a page with a script. The
 * picture is drawn and encoded in memory, so no image file is needed.
 */
#include "tests/desktop/support/tagconfig_asset_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "tests/desktop/content_rows.h"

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
    // Asset 602 links to 601 and has no bytes itself; a reader has to follow the link to find the
    // picture.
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
    // Each asset is tried separately, so a refused row is reported with its id and the others are
    // still added.
    for (const auto& asset : assets) {
        try {
            AddAssetRow(db, asset.id, asset.location, asset.link, QString::fromUtf8(asset.name),
                        QString::fromUtf8(asset.type), asset.data);
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "asset " << asset.id << ": " << failure.what();
        }
    }
}

}  // namespace qorv::testing
