/*
 * Issues and checks one-time nonces for Digest logins, and cuts a run of refusals to two log lines
 * at most. A nonce is its issue time plus a keyed hash, which Take recomputes instead of looking
 * the nonce up; only accepted nonces are remembered. Key and time base are made with the object,
 * so nonces do not outlive it.
 */
#include "webserver/core/login_guards.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <stdexcept>

namespace {

constexpr int kTimeDigits = 10;       // hexadecimal milliseconds since the epoch (35 years)
constexpr int kSignatureDigits = 14;  // of the keyed hash

}  // namespace

TDigestNonces::TDigestNonces() : epoch_(std::chrono::steady_clock::now()) {
    if (RAND_bytes(key_, sizeof key_) != 1) throw std::runtime_error("No random numbers for the nonce key");
}

std::int64_t TDigestNonces::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch_).count();
}

QString TDigestNonces::Signature(std::int64_t issuedMs, const QString& realm) const {
    // The newline parts the digits from the realm, so time 12 with realm "3x" cannot hash like
    // time 123 with realm "x".
    const QByteArray text = QByteArray::number(static_cast<qint64>(issuedMs)) + '\n' + realm.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key_, sizeof key_, reinterpret_cast<const unsigned char*>(text.constData()),
         static_cast<size_t>(text.size()), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex().toUpper())
        .left(kSignatureDigits);
}

QString TDigestNonces::Issue(const QString& realm) {
    const std::int64_t issued = NowMs();
    // A nonce issued at 255 ms starts with 00000000FF; with the 14 signature digits it has the 24
    // characters Take insists on.
    return QStringLiteral("%1").arg(static_cast<qulonglong>(issued), kTimeDigits, 16, QLatin1Char('0')).toUpper() +
           Signature(issued, realm);
}

bool TDigestNonces::Take(const QString& nonce, const QString& realm, std::chrono::milliseconds lifetime) {
    if (nonce.size() != kTimeDigits + kSignatureDigits) return false;
    bool ok = false;
    const std::int64_t issued = static_cast<std::int64_t>(nonce.left(kTimeDigits).toULongLong(&ok, 16));
    const std::int64_t now = NowMs();
    if (!ok || issued > now || now - issued > lifetime.count()) return false;
    const QByteArray given = nonce.mid(kTimeDigits).toUpper().toLatin1();
    const QByteArray expected = Signature(issued, realm).toLatin1();
    if (given.size() != expected.size() || CRYPTO_memcmp(given.constData(), expected.constData(), given.size()) != 0) {
        return false;
    }
    // Only nonces with a right signature get this far, so made-up ones cannot fill the set.
    // Entries past the lifetime may go, as the age test above refuses them anyway.
    std::lock_guard<std::mutex> lock(mutex_);
    while (!spent_.empty() && now - spent_.begin()->first > lifetime.count()) spent_.erase(spent_.begin());
    if (issued <= floorMs_) return false;
    if (!spent_.emplace(issued, given.toStdString()).second) return false;
    // Past the cap the oldest entry goes and its issue time becomes the floor, so it still cannot
    // be answered twice; unanswered nonces just as old are refused with it.
    if (spent_.size() > kMostSpent) {
        floorMs_ = spent_.begin()->first;
        spent_.erase(spent_.begin());
    }
    return true;
}

void TRefusalRun::Refused(const QString& line, const TWrite& write) {
    QString closed;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // After the gap this ends the old run and the code below opens a new one, so the old count
        // and the new line are both written.
        if (open_ && now - last_ > kQuietGap) closed = CloseRun();
        last_ = now;
        if (open_) {
            ++more_;
        } else {
            open_ = first = true;
            more_ = 0;
        }
    }
    // Written outside the lock: the writer may take locks of its own.
    if (!write) return;
    if (!closed.isEmpty()) write(closed);
    if (first) write(line);
}

void TRefusalRun::EndQuietRun(const TWrite& write) {
    QString closed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_ && std::chrono::steady_clock::now() - last_ > kQuietGap) closed = CloseRun();
    }
    if (write && !closed.isEmpty()) write(closed);
}

QString TRefusalRun::CloseRun() {
    open_ = false;
    // Five refusals give the first line and later a count of 4; a lone refusal gets no count line.
    const QString line = more_ > 0 ? QStringLiteral("%1 more %2 in that run").arg(more_).arg(what_) : QString();
    more_ = 0;
    return line;
}
