/*
 * Supplies two XSLT stylesheets as fixed text: one lays the report XML out as an HTML page, the
 * other passes it through.
 */
#include "desktop/chartsreports/reports/report_stylesheets.h"

// The template expects a report root element with datasets/dataset below it. Header cells come
// from the col elements and data cells from whatever children a row has, in document order and
// without comparing names, so a row must list its values in the order of the columns. A dataset
// with two col elements and three rows of two values gives one header row and three data rows of
// two cells.
QString DesignReportStylesheet() {
    return QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">\n"
        "<xsl:output method=\"html\" media-type=\"text/html\"/>\n"
        "<xsl:template match=\"/report\">\n"
        "<html><head><title><xsl:value-of select=\"@name\"/></title>\n"
        "<style type=\"text/css\">\n"
        "body { font-family: Tahoma, Arial, sans-serif; font-size: 12pt; }\n"
        "td { font-family: Tahoma, Arial, sans-serif; font-size: 10pt; }\n"
        "th { font-size: 8pt; font-weight: bold; color: white; background-color: black; height: 24px; }\n"
        "td.data { font-size: 8pt; }\n"
        "h1 { font-size: 16pt; font-weight: bold; }\n"
        "</style></head>\n"
        "<body><h1><xsl:value-of select=\"@name\"/></h1>\n"
        "<table>\n"
        "<tr><td>Location:</td><td><xsl:value-of select=\"location\"/> (<xsl:value-of select=\"locationpath\"/>)</td></tr>\n"
        "<tr><td>Start of period:</td><td><xsl:value-of select=\"startofperiod\"/></td></tr>\n"
        "<tr><td>End of period:</td><td><xsl:value-of select=\"endofperiod\"/></td></tr>\n"
        "</table>\n"
        "<xsl:for-each select=\"datasets/dataset\">\n"
        "<p><b><xsl:value-of select=\"@name\"/></b></p>\n"
        "<table><tr><xsl:for-each select=\"col\"><th><xsl:value-of select=\"@name\"/></th></xsl:for-each></tr>\n"
        "<xsl:for-each select=\"row\"><tr><xsl:for-each select=\"*\"><td class=\"data\"><xsl:value-of "
        "select=\".\"/></td></xsl:for-each></tr></xsl:for-each>\n"
        "</table>\n"
        "</xsl:for-each>\n"
        "</body></html>\n"
        "</xsl:template>\n"
        "</xsl:stylesheet>\n");
}

// Here copy-of on the document root copies the whole tree, attributes and nested elements
// included. The output carries no XML declaration.
QString IdentityReportStylesheet() {
    return QStringLiteral(
        "<?xml version=\"1.0\"?>\n"
        "<xsl:stylesheet xmlns:xsl = \"http://www.w3.org/1999/XSL/Transform\" version = \"1.0\" >\n"
        "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\" media-type=\"text/xml\"/>\n"
        "<xsl:template match=\"/\"><xsl:copy-of select=\".\" /></xsl:template>\n"
        "</xsl:stylesheet>");
}
