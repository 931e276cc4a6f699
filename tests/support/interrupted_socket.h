// A destination whose writes come back short or interrupted.
//
// A pipe cannot show a short write: a write of up to 4096 bytes to a pipe is
// never split.  A TCP connection can: the writing end is given a small send
// buffer and the other end is drained slowly by a thread of its own, so each
// write blocks part-way, while an interval timer sends SIGALRM with a handler
// installed without SA_RESTART.  A write that is interrupted after it moved
// some bytes returns their number; one interrupted before it moved any fails
// with EINTR.  The draining thread blocks SIGALRM, so the signal always lands
// on the writing thread.  The timer runs only between StartInterrupting and
// Finish, so that nothing else in the test sees the signal.
#ifndef TAVO_TEST_INTERRUPTED_SOCKET_H
#define TAVO_TEST_INTERRUPTED_SOCKET_H

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include <tavo/compress_api.h>
#include "stream_harness.h"

namespace tavo_test {

class InterruptedSocketSink {
public:
    InterruptedSocketSink() {
        // A loopback TCP connection: a local stream socket moves a write
        // of up to about half its send buffer in one piece, and its
        // smallest buffer still takes 2048 bytes whole.  The buffers are
        // set before connecting, so that the window is small from the start.
        int small = 1024;  // the system rounds it up to its smallest
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
        writeEnd_ = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(writeEnd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        EXPECT_EQ(connect(writeEnd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        readEnd_ = accept(listener, nullptr, nullptr);
        EXPECT_GE(readEnd_, 0);
        close(listener);

        sigset_t alarm, old;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &old);
        drain_ = std::thread([this] {
            uint8_t buffer[256];
            for (;;) {
                ssize_t n = read(readEnd_, buffer, sizeof buffer);
                if (n <= 0) break;
                received_.insert(received_.end(), buffer, buffer + n);
                usleep(20);
            }
        });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~InterruptedSocketSink() {
        if (drain_.joinable()) Finish();
    }
    InterruptedSocketSink(const InterruptedSocketSink &) = delete;
    InterruptedSocketSink &operator=(const InterruptedSocketSink &) = delete;

    TavoHandle Handle() const { return TAVO_FD_HANDLE(writeEnd_); }

    void StartInterrupting() {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked write returns
        sigaction(SIGALRM, &action, &oldAction_);
        struct itimerval every = {{0, 150}, {0, 150}};
        setitimer(ITIMER_REAL, &every, nullptr);
        interrupting_ = true;
    }

    // Stops the timer, closes the writing end and returns all that arrived.
    Bytes Finish() {
        if (interrupting_) {
            struct itimerval off = {};
            setitimer(ITIMER_REAL, &off, nullptr);
            sigaction(SIGALRM, &oldAction_, nullptr);
            interrupting_ = false;
        }
        close(writeEnd_);
        drain_.join();
        close(readEnd_);
        return received_;
    }

private:
    int writeEnd_ = -1, readEnd_ = -1;
    std::thread drain_;
    Bytes received_;
    struct sigaction oldAction_ = {};
    bool interrupting_ = false;
};

}  // namespace tavo_test

#endif
