// Test helper: a loopback HTTP or HTTPS server on 127.0.0.1 (an ephemeral
// port) that answers each connection with a scripted reply and records what
// it received, and the test certificates it serves. Host code; every wait in
// it is bounded and the destructor ends a connection in any state.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the server does with one connection.
struct TestReply {
    TestReply() = default;
    TestReply(std::string data_, std::string repeat_ = "")
        : data(std::move(data_)), repeat(std::move(repeat_)) {}

    std::string data;          // sent once the request head arrived
    std::string repeat;        // then sent again and again until the client goes away
    int trickle_ms = 0;        // pause before each repeat (a server that trickles)
    bool hang = false;         // then keep the connection open, silent, until the server stops
    bool handshake = true;     // HTTPS server: do the TLS handshake (false: never answer it)
};

// Certificates made at run time with OpenSSL (EC P-256, SHA-256), in a
// temporary folder that lives as long as the object.
class TestPki {
public:
    enum Identity {
        GOOD,        // "localhost" and 127.0.0.1, from the trusted CA
        OTHER_HOST,  // "other.example", from the trusted CA
        UNKNOWN_CA,  // "localhost" and 127.0.0.1, from a CA nobody trusts
    };
    TestPki();
    ~TestPki();
    TestPki(const TestPki &) = delete;
    TestPki &operator=(const TestPki &) = delete;

    // PEM file of the trusted CA (SSL_CERT_FILE points here).
    const std::string &ca_file() const { return ca_file_; }
    // An empty folder (SSL_CERT_DIR points here).
    std::string empty_dir() const { return dir_ + "/empty"; }
    std::string cert_file(Identity id) const;
    std::string key_file(Identity id) const;

private:
    std::string dir_;
    std::string ca_file_;
};

class HttpServer {
public:
    // Plain HTTP, or HTTPS with a certificate and key (PEM files).
    HttpServer();
    HttpServer(const std::string &cert_file, const std::string &key_file);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    int port() const;
    // "http://127.0.0.1:PORT" + path (https for an HTTPS server).
    std::string url(const std::string &path = "/") const;

    // Connection n gets replies[n], the last one again for every later one.
    void set_replies(const std::vector<TestReply> &replies);
    void set_reply(const TestReply &reply) { set_replies({reply}); }

    // Request heads received so far, in order (up to and including the blank line).
    std::vector<std::string> requests() const;
    // Server names the TLS clients sent ("" when none), one per handshake.
    std::vector<std::string> server_names() const;
    int connections() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
