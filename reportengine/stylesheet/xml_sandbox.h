#pragma once

#include <QString>

// libxml2 and libxslt set up so that a stylesheet or document can neither read nor
// write files nor reach the network: no external entities or DTDs, document() only
// for the stylesheet itself (document('')), no xsl:import or xsl:include, and no
// extension element that writes. Called by everything here that parses or transforms;
// safe from any thread.
void InitXmlSandbox();

// The base URL given to a stylesheet parsed from memory; document('') resolves to it.
inline constexpr const char* kStylesheetUrl = "qorv-memory:stylesheet.xsl";

// How many external entities or DTDs this thread was refused since the last call.
int TakeXmlRefusals();

// Error texts that libxml2 and libxslt reported on this thread since the last call.
QString TakeXmlErrors();

// The error handler the sandbox gives libxml2 and libxslt (collected per thread, up to
// a few KiB). Never throws: it is called from C code.
void CollectXmlError(void* context, const char* format, ...) noexcept;
