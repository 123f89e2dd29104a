/*
 * Carries one connection's bytes between the socket and the HTTP library, under time and size
 * bounds. A read is served from a buffer; when that is empty, held writes are sent first and the
 * socket is then read under the current deadline. Bytes are counted as the library takes them, not
 * as they arrive, so a following request already in the buffer is not charged to this one. Writes
 * gather until they outgrow the holding size or Flush is called. BeginRequest restarts the counts
 * for each request, and a route's body limit must be set after it.
 */
#include "webserver/core/guarded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;
// Writes are gathered up to this size before they are sent.
constexpr std::size_t kHeldWriteBytes = 16 * 1024;

// For another address family the text comes out empty and the port keeps the caller's value.
void AddressText(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

}  // namespace

bool WaitForSocket(int descriptor, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // The time left is worked out anew each round, so a wait interrupted by a signal does not
        // start over with the full time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        // Poll also reports a hang-up or socket error this way; the read or write that follows
        // then meets the failure itself.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

TGuardedStream::TGuardedStream(int descriptor, SSL* ssl, const TRequestBounds& bounds)
    : descriptor_(descriptor), ssl_(ssl), bounds_(bounds) {
    BeginRequest();
}

// Received bytes stay in the buffer, as they may be the start of this very request. A failed write
// also stays recorded, since the link does not recover. The body limit falls back to the page
// limit.
void TGuardedStream::BeginRequest(std::chrono::steady_clock::time_point start) {
    started_ = start;
    inHeader_ = true;
    headerBytes_ = 0;
    headerLines_ = 0;
    last_[0] = last_[1] = last_[2] = 0;
    bodyBytes_ = 0;
    bodyLimit_ = bounds_.PageBodyBytes;
    boundPassed_ = false;
}

std::chrono::steady_clock::time_point TGuardedStream::ReadDeadline() const {
    // The nearer limit wins. With the default bounds, 3 s into a header 7 s are left (10 - 3,
    // below the 20 s read timeout); 50 s into a request whose header is done, the read timeout's
    // 20 s apply.
    const auto deadline = started_ + (inHeader_ ? bounds_.HeaderDeadline : bounds_.RequestDeadline);
    return std::min(deadline, std::chrono::steady_clock::now() + bounds_.ReadTimeout);
}

bool TGuardedStream::is_readable() const { return HasBufferedInput(); }

bool TGuardedStream::is_writable() const {
    return WaitForSocket(descriptor_, POLLOUT, std::chrono::steady_clock::now() + bounds_.WriteTimeout);
}

bool TGuardedStream::Fill() {
    buffer_.resize(kReadChunk);
    offset_ = 0;
    for (;;) {
        // Bytes OpenSSL has already decrypted no longer show on the socket, so polling for them
        // could wait for data that is already here.
        if (ssl_ && SSL_pending(ssl_) == 0 && !WaitForSocket(descriptor_, POLLIN, ReadDeadline())) break;
        if (!ssl_ && !WaitForSocket(descriptor_, POLLIN, ReadDeadline())) break;
        ssize_t got = 0;
        if (ssl_) {
            got = SSL_read(ssl_, buffer_.data(), static_cast<int>(buffer_.size()));
            if (got <= 0) {
                const int error = SSL_get_error(ssl_, static_cast<int>(got));
                // A TLS record may have arrived only in part; the loop waits for the rest.
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
                break;
            }
        } else {
            got = ::recv(descriptor_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got <= 0) break;
        }
        // Cut to what arrived, because the buffer's size marks the end of the unread input.
        buffer_.resize(static_cast<std::size_t>(got));
        return true;
    }
    buffer_.clear();
    // Silence past a deadline is a passed bound; an ended or failed link is not.
    if (std::chrono::steady_clock::now() >= ReadDeadline()) boundPassed_ = true;
    return false;
}

// One block may hold the header's end and the body's start: the loop stops after the empty line
// and the rest counts as body. The last three characters are kept between calls, so an ending
// split over two reads is still found. For "\r\n\r\n" they are '\r', '\n', '\r' when the final
// '\n' comes.
bool TGuardedStream::Account(const char* data, std::size_t size) {
    std::size_t i = 0;
    for (; inHeader_ && i < size; ++i) {
        const char c = data[i];
        if (++headerBytes_ > bounds_.MaxHeaderBytes) return false;
        if (c == '\n') {
            // An empty line ends the header: "\r\n\r\n" or "\n\n".
            const bool empty = last_[2] == '\n' || (last_[2] == '\r' && last_[1] == '\n');
            if (empty) {
                inHeader_ = false;
            } else if (++headerLines_ > bounds_.MaxHeaderLines) {
                return false;
            }
        }
        last_[0] = last_[1];
        last_[1] = last_[2];
        last_[2] = c;
    }
    bodyBytes_ += size - i;
    return inHeader_ || bodyBytes_ <= bodyLimit_;
}

ssize_t TGuardedStream::read(char* ptr, size_t size) {
    // Once a bound is passed, further reads fail until BeginRequest.
    if (boundPassed_) return -1;
    // A client may wait for what was written (an interim "100 Continue") before it sends more.
    if (!HasBufferedInput() && (!Flush() || !Fill())) return -1;
    // May be less than asked for: a read never spans two fills of the buffer.
    const std::size_t count = std::min(size, buffer_.size() - offset_);
    if (!Account(buffer_.data() + offset_, count)) {
        boundPassed_ = true;
        return -1;
    }
    std::copy_n(buffer_.data() + offset_, count, ptr);
    offset_ += count;
    return static_cast<ssize_t>(count);
}

// Success may only mean that the bytes are held; a broken link then shows at a later write or
// Flush. With 16000 bytes held, 300 more are kept (16300 of 16384), while 500 more send all 16500
// at once.
ssize_t TGuardedStream::write(const char* ptr, size_t size) {
    if (writeFailed_) return -1;
    if (held_.size() + size <= kHeldWriteBytes) {
        held_.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    if (held_.empty()) return SendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    // Joined to the held bytes first, so that the order is kept.
    held_.append(ptr, size);
    return Flush() ? static_cast<ssize_t>(size) : -1;
}

bool TGuardedStream::Flush() {
    if (writeFailed_) return false;
    if (held_.empty()) return true;
    const bool sent = SendAll(held_.data(), held_.size());
    // A large reply's buffer is not kept for the connection's idle time.
    if (held_.capacity() > 2 * kHeldWriteBytes) {
        std::string().swap(held_);
    } else {
        held_.clear();
    }
    return sent;
}

bool TGuardedStream::SendAll(const char* ptr, std::size_t size) {
    // One deadline covers the whole block, so a client taking a few bytes at a time cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + bounds_.WriteTimeout;
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t done = 0;
        if (ssl_) {
            done = SSL_write(ssl_, ptr + sent, static_cast<int>(std::min<std::size_t>(size - sent, 1 << 30)));
            if (done <= 0) {
                const int error = SSL_get_error(ssl_, static_cast<int>(done));
                // TLS may have to read before it can go on writing. The retry passes the same data
                // and length, as SSL_write requires.
                const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
                if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
                    WaitForSocket(descriptor_, events, deadline)) {
                    continue;
                }
                writeFailed_ = true;
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE,
            // which would by default end the process.
            done = ::send(descriptor_, ptr + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (done < 0) {
                if (errno == EINTR) continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitForSocket(descriptor_, POLLOUT, deadline)) continue;
                writeFailed_ = true;
                return false;
            }
        }
        sent += static_cast<std::size_t>(done);
    }
    return true;
}

void TGuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
}

std::string RemoteAddressOf(int descriptor) {
    std::string ip;
    int port = 0;
    // A throwaway stream, used for its address lookup; destroying it does not close the
    // descriptor.
    TGuardedStream(descriptor, nullptr, TRequestBounds()).get_remote_ip_and_port(ip, port);
    return ip;
}

void TGuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressText(address, ip, port);
}
