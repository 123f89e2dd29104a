/*
 * Refuses external entities, further documents and file access to libxml2 and libxslt, and gathers
 * their messages per thread. InitXmlSandbox installs the hooks; during parsing and transformation
 * they append to gErrors and count refused entities in gRefusals. The two Take functions return
 * these and reset them, so they have to be called on the thread that did the work.
 */
#include "reportengine/stylesheet/xml_sandbox.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "reportengine/stylesheet/large_xml_blocks.h"

namespace {

constexpr qsizetype kMaxErrorText = 4096;

thread_local QString gErrors;
thread_local int gRefusals = 0;

}  // namespace

void CollectXmlError(void*, const char* format, ...) noexcept {
    // Checked before appending, so the text can pass the cap by one message of at most 1023 bytes;
    // later ones are dropped until TakeXmlErrors clears it.
    if (gErrors.size() >= kMaxErrorText) {
        return;
    }
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Called from C code: with no memory left the text is lost rather than thrown
    // through libxml2 (which would end the process).
    try {
        gErrors += QString::fromUtf8(text);
    } catch (...) {
    }
}

namespace {

xmlParserInputPtr RefuseExternalEntity(const char* url, const char*, xmlParserCtxtPtr context) {
    CollectXmlError(nullptr, "external entity %s refused\n", url ? url : "");
    ++gRefusals;
    (void)context;
    return nullptr;
}

xmlDocPtr RefuseDocument(const xmlChar* uri, xmlDictPtr, int, void*, xsltLoadType) {
    CollectXmlError(nullptr, "loading %s refused\n", uri ? reinterpret_cast<const char*>(uri) : "");
    return nullptr;
}

// The only "network" address a stylesheet may name is its own (document('')).
int AllowOwnDocumentOnly(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
    return value && std::strcmp(value, kStylesheetUrl) == 0 ? 1 : 0;
}

}  // namespace

void InitXmlSandbox() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Comes before the libraries' own initialization so that the blocks they take there can
        // already come from this allocator.
        UseLargeXmlBlocks();
        xmlInitParser();
        xsltInit();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        xsltSetLoaderFunc(RefuseDocument);
        xsltSetGenericErrorFunc(nullptr, CollectXmlError);
        xmlThrDefSetGenericErrorFunc(nullptr, CollectXmlError);
        xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, AllowOwnDocumentOnly);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetDefaultSecurityPrefs(prefs);  // kept for the life of the process
    });
    // libxml2 keeps this handler per thread, and the default set above reaches only threads whose
    // state is created later, so it is set again on every call.
    xmlSetGenericErrorFunc(nullptr, CollectXmlError);
}

int TakeXmlRefusals() {
    const int refusals = gRefusals;
    gRefusals = 0;
    return refusals;
}

QString TakeXmlErrors() {
    QString errors = gErrors.trimmed();
    gErrors.clear();
    return errors;
}
