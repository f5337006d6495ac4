// Fetcher speed against a loopback server: a 4 MiB body (bytes per second),
// and the time from the break signal to the return of a fetch that waits on
// a silent server.
#include "images/fetch.h"

#include "dos/dos.h"
#include "exec/exec.h"
#include "host/host.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Also the Content-Length of the reply and the size argument given to http_fetch, so the body just
// fits that number.
constexpr size_t kBody = 4u << 20;

// One-thread server on 127.0.0.1: reads a request, then answers with the
// reply (or stays silent until the client leaves when it is empty).
class BenchServer {
public:
    // The port in sa stays 0, so the system picks a free one and getsockname reads it back for
    // url(). The socket listens before the constructor returns, so a client can connect at once,
    // even if the thread has not reached accept4 yet.
    explicit BenchServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            std::abort();
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The order matters. stop_ is set first, then shutdown wakes a thread blocked in accept4, and
    // the descriptor is closed only after the join. Closed earlier, its number could be reused
    // while the thread still uses it.
    ~BenchServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bench.bin"; }
    // Requests read so far.
    int requests() const { return requests_; }

private:
    void run() {
        // Serves one connection at a time; others wait in the listen queue.
        while (!stop_) {
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<size_t>(n));
            }
            // Counted before the answer, so BM_BreakToReturn can tell that its request has arrived
            // although no reply ever comes.
            requests_++;
            if (reply_.empty()) {
                pollfd p = {c, POLLIN, 0};
                // poll returns 0 on each 100 ms timeout, which gives the loop a chance to see
                // stop_. A client that hangs up makes the socket readable and ends the wait.
                while (!stop_ && poll(&p, 1, 100) == 0) {
                }
            } else {
                size_t done = 0;
                while (done < reply_.size()) {
                    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
                    // departed client into an error return instead of a SIGPIPE that would end the
                    // process.
                    ssize_t n = send(c, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    done += static_cast<size_t>(n);
                }
            }
            close(c);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    // stop_ and requests_ are atomic because the server thread shares them with the benchmark's
    // threads.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// T: in a temporary folder and the network open for one benchmark.
struct Scratch {
    std::string dir;
    // mkdtemp replaces the X characters in tmpl itself, so it has to be a writable array. T: must
    // point to the folder before a fetch writes to T:bench.bin.
    Scratch() {
        char tmpl[] = "/tmp/md-fetch-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        host::set_assign("T", dir);
        net_open();
    }
    ~Scratch() {
        net_close();
        // The error_code form of remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_Fetch4MiB(benchmark::State &state) {
    Scratch scratch;
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                        std::to_string(kBody) + "\r\n\r\n" + std::string(kBody, 'p');
    // Declared after scratch and so destroyed before it: the server stops while the network and
    // the folder are still there.
    BenchServer server(reply);
    std::string url = server.url();
    for (auto _ : state) {
        if (http_fetch(url.c_str(), "T:bench.bin", kBody, SIGBREAKF_CTRL_C, 20) != FETCH_OK) {
            state.SkipWithError("fetch failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBody));
}
BENCHMARK(BM_Fetch4MiB)->Unit(benchmark::kMillisecond);

// Time from Signal(CTRL-C) on another thread to http_fetch's return.
void BM_BreakToReturn(benchmark::State &state) {
    Scratch scratch;
    BenchServer server("");
    std::string url = server.url();
    // FindTask(nullptr) answers the calling task, so it is called here and not in the breaker
    // thread, which has to signal this one.
    Task *me = IExec->FindTask(nullptr);
    for (auto _ : state) {
        // Taken before the breaker starts and the fetch begins; otherwise the new request could
        // already be included and the breaker would wait for another.
        int before = server.requests();
        std::atomic<int64_t> sent_at{0};
        std::thread breaker([&] {
            while (server.requests() == before)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Let the fetch settle into its wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Stamped just before Signal, so the delivery of the signal is part of the measured
            // time.
            sent_at = Clock::now().time_since_epoch().count();
            IExec->Signal(me, SIGBREAKF_CTRL_C);
        });
        int32 r = http_fetch(url.c_str(), "T:bench.bin", kBody, SIGBREAKF_CTRL_C, 20);
        auto returned = Clock::now().time_since_epoch().count();
        // Joined before sent_at is read and before any way out of the loop: the thread uses this
        // iteration's locals by reference, and destroying a joinable std::thread ends the program.
        breaker.join();
        if (r != FETCH_INTERRUPTED) {
            state.SkipWithError("fetch was not interrupted");
            break;
        }
        // Both times are raw ticks of Clock; the conversion gives the seconds that
        // SetIterationTime expects.
        state.SetIterationTime(std::chrono::duration<double>(Clock::duration(returned - sent_at))
                                   .count());
    }
}
// Manual time leaves out the connection, the wait for the request and the 2 ms pause. The count is
// fixed at 50 because those parts take real time that the measured figure does not show.
BENCHMARK(BM_BreakToReturn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
