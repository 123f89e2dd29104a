#include "desktop/tagconfig/driver/daq_dll.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

#include "platform/paths.h"

namespace {

// A zeroed buffer holding at most 8191 bytes of `text`.
QByteArray DriverTextBuffer(const QString& text) {
    QByteArray buffer(TDAQDLL::kTextBufferSize, '\0');
    const QByteArray bytes = text.toLocal8Bit().left(TDAQDLL::kTextBufferSize - 1);
    std::memcpy(buffer.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    return buffer;
}

// The buffer's text up to its first zero (or its last byte, should a driver fill it).
QString DriverBufferText(const QByteArray& buffer) {
    return QString::fromLocal8Bit(buffer.constData(), static_cast<qsizetype>(strnlen(buffer.constData(), buffer.size())));
}

bool DriverTrue(int result) { return (result & 0xFF) != 0; }

}  // namespace

bool IsPlainDriverName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

QString DriverFileName(const QString& name) {
    const QString fileName = QStringLiteral("lib") + name + QStringLiteral(".so");
    if (!IsPlainDriverName(name)) {
        return fileName;
    }
    return qorv::platform::ProgramFolder() + QLatin1Char('/') + fileName;
}

TDAQDLL::TDAQDLL(const QString& fileName) {
    // Only an absolute path is loaded: a bare name would go through the library search path.
    if (fileName.isEmpty() || !QFileInfo(fileName).isAbsolute()) {
        lastErrorText = QStringLiteral("Error: Loading collector driver: ") + fileName + QStringLiteral(" failed!");
        return;
    }
    Bind(fileName);
}

void TDAQDLL::Bind(const QString& fileName) {
    int step = 0;
    QString reason;
    dlerror();
    module = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    bool failed = module == nullptr;
    if (failed) {
        reason = QString::fromLocal8Bit(dlerror());
    }
    auto bind = [&](auto& function, const char* name, bool required = true) {
        if (failed) {
            return;
        }
        using TFunction = std::remove_reference_t<decltype(function)>;
        function = reinterpret_cast<TFunction>(Resolve(name));
        if (!function && required) {
            failed = true;
            reason = QStringLiteral("The driver does not export %1").arg(QLatin1String(name));
            return;
        }
        ++step;
    };
    if (!failed) {
        step = 1;
        bind(_GetDriverVersion, "_GetDriverVersion");
        if (!failed) {
            driverVersion = _GetDriverVersion();
            if (driverVersion > 2) {
                failed = true;
                --step;
                reason = QStringLiteral("Driver version %1 is not supported").arg(driverVersion);
            }
        }
        bind(_GetDriverDescription, "_GetDriverDescription");
        bind(_EditDriverProperties, "_EditDriverProperties");
        bind(_GetLastErrorText, "_GetLastErrorText");
        bind(_InitializeDriver, "_InitializeDriver");
        bind(_EditTagProperties, "_EditTagProperties");
        bind(_EditReadCommand, "_EditReadCommand");
        bind(_EditWriteCommand, "_EditWriteCommand");
        bind(_StartSession, "_StartSession");
        bind(_GetFirstTag, "_GetFirstTag");
        bind(_GetNextTag, "_GetNextTag");
        bind(_GetDaqCode, "_GetDaqCode", driverVersion > 1);
        bind(_ReadFirstValue, "_ReadFirstValue");
        bind(_ReadNextValue, "_ReadNextValue");
        bind(_WriteValue, "_WriteValue");
        if (!failed) {
            _GetFirstDigitalAsset = reinterpret_cast<TUncalled>(Resolve("_GetFirstDigitalAsset"));
            hasDigitalAssets = _GetFirstDigitalAsset != nullptr;
        }
        if (hasDigitalAssets) {
            bind(_GetNextDigitalAsset, "_GetNextDigitalAsset");
        }
        bind(_EndSession, "_EndSession");
        bind(_AbortSession, "_AbortSession");
        bind(_GetDriverProperties, "_GetDriverProperties");
        bind(_KeepConnected, "_KeepConnected");
        bind(_ShutdownDriver, "_ShutdownDriver");
    }
    loaded = !failed;
    if (!loaded && lastErrorText.isEmpty()) {
        lastErrorText = QStringLiteral("%1. Error: Loading collector driver: %2\n%3")
                            .arg(step)
                            .arg(QFileInfo(fileName).fileName(), reason);
    }
}

TDAQDLL::~TDAQDLL() {
    if (loaded && driverHandle != 0) {
        ShutdownDriver();
    }
    if (module) {
        dlclose(module);
    }
}

void* TDAQDLL::Resolve(const char* name) const {
    dlerror();
    return dlsym(module, name);
}

QString TDAQDLL::GetLastErrorText() {
    if (_GetLastErrorText && driverHandle != 0) {
        QByteArray buffer(kTextBufferSize, '\0');
        if (DriverTrue(_GetLastErrorText(driverHandle, buffer.data())) && buffer.at(0) != '\0') {
            lastErrorText = DriverBufferText(buffer);
        }
    }
    return lastErrorText;
}

bool TDAQDLL::InitializeDriver(const QString& properties) {
    if (!loaded) {
        return false;
    }
    QByteArray buffer = DriverTextBuffer(properties);
    driverHandle = _InitializeDriver(buffer.data());
    return driverHandle != 0;
}

bool TDAQDLL::EditTagProperties(QString& text) {
    if (!loaded) {
        return false;
    }
    QByteArray buffer = DriverTextBuffer(text);
    if (!DriverTrue(_EditTagProperties(driverHandle, buffer.data()))) {
        return false;
    }
    text = DriverBufferText(buffer);
    return true;
}

bool TDAQDLL::EditCommand(TEditCommand edit, QString& text, int code) {
    if (!loaded) {
        return false;
    }
    QByteArray buffer = DriverTextBuffer(text);
    if (!DriverTrue(edit(driverHandle, buffer.data(), code))) {
        return false;
    }
    text = DriverBufferText(buffer);
    return true;
}

bool TDAQDLL::EditReadCommand(QString& text, int code) { return EditCommand(_EditReadCommand, text, code); }

bool TDAQDLL::EditWriteCommand(QString& text, int code) { return EditCommand(_EditWriteCommand, text, code); }

bool TDAQDLL::ShutdownDriver() {
    lastErrorText = GetLastErrorText();
    if (driverHandle != 0 && _ShutdownDriver) {
        _ShutdownDriver(driverHandle);
    }
    driverHandle = 0;
    return true;
}
