// zelkora-tracker: serves the tracker database to the panel in the PostgREST manner, on
// 127.0.0.1 only. SIGTERM or SIGINT end it after the requests in progress.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "config.hpp"
#include "rest_server.hpp"

namespace {

std::optional<std::string> read_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::optional<std::string> read_whole_file(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zelkora::tracker;
    const auto parsed = parse_config(std::vector<std::string>(argv + 1, argv + argc),
                                     ConfigSources{read_env, read_whole_file});
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        if (*message == "--help") {
            std::fputs(usage_text(), stdout);
            return 0;
        }
        std::fprintf(stderr, "zelkora-tracker: %s\n%s", message->c_str(), usage_text());
        return 2;
    }

    // Signals are taken by one waiting thread, never by a handler in the middle of a request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    RestServer server(std::get<Config>(parsed));
    std::string error;
    if (!server.bind(error)) {
        std::fprintf(stderr, "zelkora-tracker: %s\n", error.c_str());
        return 1;
    }
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    std::fprintf(stderr, "zelkora-tracker: listening on 127.0.0.1:%d\n",
                 std::get<Config>(parsed).port);
    server.run();
    // run() also returns when the listening socket fails; wake the waiter so it can end.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::fprintf(stderr, "zelkora-tracker: stopped\n");
    return 0;
}
