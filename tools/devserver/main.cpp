// nexil-devserver: serves built content on loopback for the demo and manual tests.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "tools/devserver/ContentServer.h"
#include "tools/devserver/GameServer.h"

namespace {
// Set by the signal handler and polled by main, so the shutdown work runs on the main thread and
// the handler does nothing but store a flag.
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"nexil-devserver: serves content over HTTP on loopback"};
    std::string root, host = "127.0.0.1";
    int port = 8080;
    Nexil::DevServer::Faults faults;
    app.add_option("--content", root, "folder to serve (nexil-pack's remote/ output)")->required();
    app.add_option("--host", host, "loopback address to bind");
    app.add_option("--port", port, "port (0: any free port)");
    app.add_option("--only", faults.pathFilter,
                   "apply the faults only to paths containing this text");
    app.add_option("--rate", faults.bytesPerSecond, "bytes per second per response");
    app.add_option("--cut-after", faults.cutAfterBytes,
                   "close connections after this many body bytes");
    app.add_option("--corrupt-at", faults.corruptOffset, "flip the byte at this file offset");
    app.add_option("--truncate-to", faults.truncateTo, "serve files cut to this length");
    app.add_option("--fault-count", faults.count, "responses that get the faults (-1: all)");
    // -1 means no game server. Zero cannot serve as that mark, because it is a valid request for
    // any free port.
    int gamePort = -1;
    app.add_option("--game-port", gamePort, "also play the game server over TCP on this port (0: any free port)");
    // The macro returns from main on a bad command line or on --help, so nothing below runs
    // without a parsed --content.
    CLI11_PARSE(app, argc, argv);

    try {
        Nexil::DevServer::ContentServer server(root);
        // The faults are set before Start so that even the first response is subject to them.
        server.SetFaults(faults);
        server.Start(host, port);
        fmt::print("nexil-devserver: serving {} at {}\n", root, server.BaseUrl());
        Nexil::DevServer::GameServer game;
        if (gamePort >= 0)
            fmt::print("nexil-devserver: game server at {}:{}\n", host, game.Start(host, gamePort));
        // Output into a pipe is buffered and the loop below prints nothing, so without the flush a
        // script waiting for the addresses would not see them until exit.
        std::fflush(stdout);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // A signal is noticed at the next wake-up, so shutdown starts up to about 100 ms after it.
        while (!g_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        game.Stop();
        server.Stop();
        // The totals are read after Stop, so they cover the whole run.
        fmt::print("nexil-devserver: {} requests, {} bytes served\n", server.RequestCount(),
                   server.BytesServed());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nexil-devserver: %s\n", e.what());
        return 1;
    }
}
