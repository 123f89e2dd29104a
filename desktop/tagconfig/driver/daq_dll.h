#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// A collector driver: a plug-in library that knows how one kind of DAQ unit addresses
// its values and commands. The wrapper loads it, binds its 22 C exports by name (a
// driver must report version 2 or lower) and calls the few that the tag dialog needs:
// the driver's own editors of a tag's collector address and of its limit commands.
// Texts cross the interface as zero-terminated 8-bit strings in 8192-byte buffers that
// the caller owns; longer texts are cut to 8191 bytes.
class TDAQDLL {
public:
    // Loads and binds the library at `fileName`; `loaded` tells whether it is usable,
    // else lastErrorText says why (the number of the failing binding step first).
    explicit TDAQDLL(const QString& fileName);
    ~TDAQDLL();
    TDAQDLL(const TDAQDLL&) = delete;
    TDAQDLL& operator=(const TDAQDLL&) = delete;

    // The driver's own last error when it gives one, else the wrapper's stored text.
    QString GetLastErrorText();
    bool InitializeDriver(const QString& properties);
    // Each rewrites `text` with the driver's edited text when the driver returns true.
    bool EditTagProperties(QString& text);
    bool EditReadCommand(QString& text, int code);
    bool EditWriteCommand(QString& text, int code);
    // Keeps the last error text, then shuts the driver down; always true.
    bool ShutdownDriver();

    bool Loaded() const { return loaded; }
    bool HasDigitalAssets() const { return hasDigitalAssets; }
    int DriverVersion() const { return driverVersion; }

    static constexpr int kTextBufferSize = 8192;

private:
    // The bool results are tested in their low byte only; the handle is pointer-sized.
    using TGetDriverVersion = int (*)();
    using TGetLastErrorText = int (*)(std::intptr_t, char*);
    using TInitializeDriver = std::intptr_t (*)(char*);
    using TEditTagProperties = int (*)(std::intptr_t, char*);
    using TEditCommand = int (*)(std::intptr_t, char*, int);
    using TShutdownDriver = void (*)(std::intptr_t);
    using TUncalled = void (*)();

    void Bind(const QString& fileName);
    void* Resolve(const char* name) const;
    bool EditCommand(TEditCommand edit, QString& text, int code);

    // The dynamic loader's handle: it counts the loads of one file, so two dialogs (or a
    // dropped and a kept driver) never unmap each other's code.
    void* module = nullptr;
    QString lastErrorText;
    std::intptr_t driverHandle = 0;
    bool loaded = false;
    bool hasDigitalAssets = false;
    int driverVersion = 0;

    TGetDriverVersion _GetDriverVersion = nullptr;
    TUncalled _GetDriverDescription = nullptr;
    TUncalled _EditDriverProperties = nullptr;
    TGetLastErrorText _GetLastErrorText = nullptr;
    TInitializeDriver _InitializeDriver = nullptr;
    TEditTagProperties _EditTagProperties = nullptr;
    TEditCommand _EditReadCommand = nullptr;
    TEditCommand _EditWriteCommand = nullptr;
    TUncalled _StartSession = nullptr;
    TUncalled _GetFirstTag = nullptr;
    TUncalled _GetNextTag = nullptr;
    TUncalled _GetDaqCode = nullptr;
    TUncalled _ReadFirstValue = nullptr;
    TUncalled _ReadNextValue = nullptr;
    TUncalled _WriteValue = nullptr;
    TUncalled _GetFirstDigitalAsset = nullptr;
    TUncalled _GetNextDigitalAsset = nullptr;
    TUncalled _EndSession = nullptr;
    TUncalled _AbortSession = nullptr;
    TUncalled _GetDriverProperties = nullptr;
    TUncalled _KeepConnected = nullptr;
    TShutdownDriver _ShutdownDriver = nullptr;
};

// Whether a DRIVERNAME from the database is a plain file name: no folder separator, no
// "..", nothing that could lead the loader out of the program's folder.
bool IsPlainDriverName(const QString& name);
// The driver file of `name` in the program's folder; for a refused name the bare file
// name, which TDAQDLL refuses to load (it loads absolute paths only).
QString DriverFileName(const QString& name);
