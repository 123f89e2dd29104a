#pragma once

#include <chrono>
#include <cstddef>
#include <httplib.h>
#include <string>

typedef struct ssl_st SSL;

// What one request may take of the server, as the connection reads it.
struct TRequestBounds {
    // From the request's first byte until its header ends, and until it is read whole.
    std::chrono::milliseconds HeaderDeadline{10000};
    std::chrono::milliseconds RequestDeadline{120000};
    // Longest wait for one read or write.
    std::chrono::milliseconds ReadTimeout{20000};
    std::chrono::milliseconds WriteTimeout{120000};
    // The request line and header together, and their lines.
    std::size_t MaxHeaderBytes = 16 * 1024;
    int MaxHeaderLines = 100;
    // The body a request may send unless its route allows more (pages and posts).
    std::size_t PageBodyBytes = 64 * 1024;
};

// One client connection (plain or TLS) as the HTTP library reads and writes it, on a
// non-blocking socket: every read waits at most until the request's deadline, the
// header's bytes and lines are counted against their caps, and the body against the
// limit its route allows. A read past a bound fails, which ends the request.
// Small writes are held back and leave together (a reply's header with its body), so a
// reply goes out in one segment instead of one per write.
class TGuardedStream : public httplib::Stream {
public:
    // `ssl`: null for plain HTTP; the stream does not own it.
    TGuardedStream(int descriptor, SSL* ssl, const TRequestBounds& bounds);

    // The TLS session once its handshake is done.
    void SetSsl(SSL* ssl) { ssl_ = ssl; }
    // A new request begins; its deadlines run from `start` (its first byte).
    void BeginRequest(std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
    // The body the current request may send (its route's limit).
    void SetBodyLimit(std::size_t bytes) { bodyLimit_ = bytes; }
    // Bytes received and not yet taken (a pipelined next request).
    bool HasBufferedInput() const { return offset_ < buffer_.size(); }
    // A bound was passed: the header's (too long, too slow) or the body's.
    bool BoundPassed() const { return boundPassed_; }
    // Sends what writes have held back; false when the link failed. Runs before every
    // read from the socket and when a request is done.
    bool Flush();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return descriptor_; }

private:
    // Fills the buffer; false on end, failure or a passed deadline.
    bool Fill();
    // Counts what the library takes against the header and body bounds.
    bool Account(const char* data, std::size_t size);
    std::chrono::steady_clock::time_point ReadDeadline() const;
    // Writes all of it within the write timeout; false when the link failed.
    bool SendAll(const char* data, std::size_t size);

    int descriptor_;
    SSL* ssl_;
    TRequestBounds bounds_;
    std::string buffer_;
    std::size_t offset_ = 0;
    std::string held_;  // written, not yet sent
    bool writeFailed_ = false;
    std::chrono::steady_clock::time_point started_;
    bool inHeader_ = true;
    std::size_t headerBytes_ = 0;
    int headerLines_ = 0;
    char last_[3] = {0, 0, 0};
    std::size_t bodyBytes_ = 0;
    std::size_t bodyLimit_ = 0;
    bool boundPassed_ = false;
};

// The peer's address of a connected socket, as text; empty when unknown.
std::string RemoteAddressOf(int descriptor);

// Waits until the descriptor is readable (`events` POLLIN) or writable (POLLOUT), at
// most until `deadline`; false when it did not become so.
bool WaitForSocket(int descriptor, short events, std::chrono::steady_clock::time_point deadline);
