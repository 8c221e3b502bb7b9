// Nexil.TcpClient over loopback, each figure beside its floor from the same run:
//   Receive/N   frames from a loopback peer into the Lua MsgHanderFunc (N-byte bodies)
//   FloorReceive/N   the same bytes read from a plain socket and MD5-checked in C++
//   Send/N      Lua PullSendMsgFunc + client:Send until the peer has read every frame
//   FloorSend/N  the same frames built and MD5-summed in C++ and written to a plain socket
//   PoolRentReturn/N beside NewDelete/N

#include <benchmark/benchmark.h>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/MainThreadDispatcher.h"
#include "engine/lua/Lua.h"
#include "framework/net/ArrayPool.h"
#include "framework/net/HashUtil.h"
#include "framework/net/MemoryStreamEx.h"
#include "framework/net/lua_net.h"

namespace {

using tcp = asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// Layout: length at 0 (4 bytes), the constant 1 at 4, MD5 of the body at 9, id at 25, body at 27.
// Bytes 6 to 8 stay zero. The length leaves out its own four bytes, so a 64-byte body gives a
// 91-byte frame whose length field reads 87.
Bytes Frame(std::size_t bodySize, std::uint16_t id) {
    Bytes body(bodySize);
    for (std::size_t i = 0; i < bodySize; ++i) {
        // The id shifts the pattern, so bodies of neighbouring ids differ.
        body[i] = static_cast<std::uint8_t>(i * 31 + id);
    }
    Bytes frame(27 + bodySize);
    std::int32_t offset = 0;
    Nexil::MemoryStreamEx::WriteUINT32(frame, static_cast<std::uint32_t>(bodySize + 23), offset);
    Nexil::MemoryStreamEx::WriteUINT16(frame, 1, offset);
    offset = 9;
    const auto check = Nexil::HashUtil::ComputeMD5(body);
    std::copy(check.begin(), check.end(), frame.begin() + 9);
    offset = 25;
    Nexil::MemoryStreamEx::WriteUINT16(frame, id, offset);
    std::copy(body.begin(), body.end(), frame.begin() + 27);
    return frame;
}

// Messages per batch: about 2 MiB of frames, at least 100.
std::size_t BatchCount(std::size_t bodySize) {
    // 64-byte bodies would give 23045 frames and are capped at 20000; 1024 gives 1995 and 16384
    // gives 127.
    return std::max<std::size_t>(100, std::min<std::size_t>(20000, (2u << 20) / (bodySize + 27)));
}

Bytes Batch(std::size_t bodySize, std::size_t count) {
    Bytes all;
    for (std::size_t i = 0; i < count; ++i) {
        // Ids run from 1 to 1000 and then start again, so 0 is never used.
        const Bytes f = Frame(bodySize, static_cast<std::uint16_t>(i % 1000 + 1));
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// A loopback peer on a thread of its own that runs one job at a time.
class Peer {
  public:
    // Port 0 lets the system pick a free port, which Port() reports. The acceptor listens from
    // here on, so a client may connect before Accept is called.
    Peer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        // Started in the body, once every member that Loop touches has been built.
        thread_ = std::thread([this] { Loop(); });
    }
    ~Peer() {
        {
            // Setting the flag under the mutex keeps Loop from missing it between testing its
            // condition and going to sleep. A job already running is finished first, because join
            // waits for it.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    void Accept() {
        Start([this] {
            socket_ = std::make_unique<tcp::socket>(io_);
            acceptor_.accept(*socket_);
            socket_->set_option(tcp::no_delay(true));
        });
    }
    void Write(const Bytes& bytes) {
        // Only a reference is captured: the caller keeps the bytes alive and unchanged until Wait
        // returns.
        Start([this, &bytes] { asio::write(*socket_, asio::buffer(bytes)); });
    }
    void Read(std::size_t count) {
        Start([this, count] {
            readBuffer_.resize(64 * 1024);
            std::size_t left = count;
            while (left > 0) {
                // Capping each read at what is left keeps the job from taking bytes that belong to
                // a later batch.
                left -= socket_->read_some(
                    asio::buffer(readBuffer_.data(), std::min(left, readBuffer_.size())));
            }
        });
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        // job_ stays set while a job is queued and while it runs, so an empty job_ means the work
        // is done.
        cv_.wait(lock, [this] { return !job_; });
    }

  private:
    void Start(std::function<void()> job) {
        // There is a single job slot, so a new job first waits for the previous one. Peer expects
        // one controlling thread, since the wait and the store take the lock separately.
        Wait();
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        cv_.notify_all();
    }
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stop_ || job_; });
                if (stop_) {
                    return;
                }
                // Copied rather than moved: job_ has to stay non-empty during the run, or Wait
                // would return too early.
                job = job_;
            }
            // Runs without the lock, so blocking socket calls do not hold the mutex.
            job();
            {
                std::lock_guard lock(mutex_);
                job_ = nullptr;
            }
            cv_.notify_all();
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::unique_ptr<tcp::socket> socket_;
    Bytes readBuffer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread thread_;
};

// A VM with one connected client; `n` counts delivered messages, `bytes` their lengths.
struct LuaClient {
    Engine::Lua::Vm vm;
    Peer peer;

    LuaClient() {
        Engine::MainThreadDispatcher::BindMainThread();
        // The handler adds #body rather than len, so the total reflects what really reached Lua.
        // sendBatch builds its body string once per batch and hands the same string out for each
        // message.
        vm.DoString(R"(
            n, bytes = 0, 0
            client = Nexil.TcpClient()
            connected = false
            client.ConnectHandler = function() connected = true end
            client.ErrHandler = function(e) print(e) end
            client.MsgHanderFunc = function(id, len, body, index) n = n + 1 bytes = bytes + #body end
            function sendBatch(count, size)
                local body = string.rep('b', size)
                client.PullSendMsgFunc = function() return body end
                for i = 1, count do client:Send(i, size) end
            end
        )",
                    "bench");
        vm.DoString("client:Connect('127.0.0.1', " + std::to_string(peer.Port()) + ")", "bench");
        peer.Accept();
        peer.Wait();
        // Handlers run from the dispatcher, so this thread has to keep draining it until
        // ConnectHandler has set the flag.
        while (!Global("connected")) {
            Engine::MainThreadDispatcher::RunPending();
        }
    }
    ~LuaClient() {
        // Runs while vm and peer are both still alive, since members are destroyed only after this
        // body. The collection lets the dropped client go before the last drain.
        vm.DoString("client:Dispose() client = nil collectgarbage()", "bench");
        Engine::MainThreadDispatcher::RunPending();
    }
    lua_Integer Global(const char* name) {
        lua_State* L = vm.State();
        lua_getglobal(L, name);
        // Booleans become 1 or 0; a value that is not convertible to an integer, such as nil,
        // reads as 0.
        const lua_Integer v = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
};

void SetCounters(benchmark::State& state, std::size_t count, std::size_t bodySize) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    // Only body bytes count, not the 27 bytes around them: 20000 messages of 64 bytes report
    // 1,280,000 bytes per iteration, though 1,820,000 cross the socket.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * bodySize));
}

void Receive(benchmark::State& state) {
    Nexil::RegisterLuaNet();
    const auto bodySize = static_cast<std::size_t>(state.range(0));
    const std::size_t count = BatchCount(bodySize);
    // Declared before the client so that it outlives the peer thread, which writes from it by
    // reference.
    const Bytes batch = Batch(bodySize, count);
    LuaClient c;
    lua_Integer target = 0;
    for (auto _ : state) {
        // n is never reset, so the target accumulates: with 127 messages a batch, the third
        // iteration waits for 381.
        target += static_cast<lua_Integer>(count);
        c.peer.Write(batch);
        while (c.Global("n") < target) {
            Engine::MainThreadDispatcher::RunPending();
        }
    }
    if (c.Global("bytes") != target * static_cast<lua_Integer>(bodySize)) {
        state.SkipWithError("wrong byte count");
    }
    SetCounters(state, count, bodySize);
}

void FloorReceive(benchmark::State& state) {
    const auto bodySize = static_cast<std::size_t>(state.range(0));
    const std::size_t count = BatchCount(bodySize);
    const Bytes batch = Batch(bodySize, count);
    Peer peer;
    asio::io_context io;
    tcp::socket socket(io);
    // The accept job is queued first and blocks on the peer thread while this thread connects;
    // Wait then confirms that the peer has its socket.
    peer.Accept();
    socket.connect({asio::ip::make_address("127.0.0.1"), peer.Port()});
    socket.set_option(tcp::no_delay(true));
    peer.Wait();
    Bytes received(batch.size());
    std::size_t checked = 0;
    for (auto _ : state) {
        peer.Write(batch);
        std::size_t have = 0;
        while (have < received.size()) {
            // Reads append at have and never pass the end of the buffer, so each iteration
            // consumes exactly one batch.
            have += socket.read_some(asio::buffer(
                received.data() + have, std::min<std::size_t>(65535, received.size() - have)));
        }
        // All frames in a batch have the same size, so a fixed stride finds them without parsing
        // the length field.
        for (std::size_t at = 0; at < received.size(); at += 27 + bodySize) {
            const auto digest = Nexil::HashUtil::ComputeMD5(
                std::span<const std::uint8_t>(received.data() + at + 27, bodySize));
            checked += std::memcmp(digest.data(), received.data() + at + 9, 16) == 0 ? 1 : 0;
        }
    }
    // Every frame of every iteration has to match its digest; a single mismatch fails the run.
    if (checked != state.iterations() * count) {
        state.SkipWithError("check failed");
    }
    SetCounters(state, count, bodySize);
}

void Send(benchmark::State& state) {
    Nexil::RegisterLuaNet();
    const auto bodySize = static_cast<std::size_t>(state.range(0));
    const std::size_t count = BatchCount(bodySize);
    LuaClient c;
    const std::string call =
        "sendBatch(" + std::to_string(count) + ", " + std::to_string(bodySize) + ")";
    for (auto _ : state) {
        // The reader is started before sending, so the peer drains the socket while the client
        // fills it. The expected size relies on 27 bytes of framing per message.
        c.peer.Read(count * (bodySize + 27));
        c.vm.DoString(call, "bench");
        c.peer.Wait();
    }
    SetCounters(state, count, bodySize);
}

void FloorSend(benchmark::State& state) {
    const auto bodySize = static_cast<std::size_t>(state.range(0));
    const std::size_t count = BatchCount(bodySize);
    const std::string body(bodySize, 'b');
    Peer peer;
    asio::io_context io;
    tcp::socket socket(io);
    peer.Accept();
    socket.connect({asio::ip::make_address("127.0.0.1"), peer.Port()});
    socket.set_option(tcp::no_delay(true));
    peer.Wait();
    // One buffer is reused for all frames. Read counts bytes without looking at them, so only the
    // digest and body are filled in.
    Bytes frame(bodySize + 27);
    for (auto _ : state) {
        peer.Read(count * (bodySize + 27));
        for (std::size_t i = 0; i < count; ++i) {
            // Copied and hashed anew for each frame, although the body never changes, to keep the
            // per-message cost in the figure.
            std::memcpy(frame.data() + 27, body.data(), bodySize);
            const auto digest = Nexil::HashUtil::ComputeMD5(
                std::span<const std::uint8_t>(frame.data() + 27, bodySize));
            std::memcpy(frame.data() + 9, digest.data(), 16);
            asio::write(socket, asio::buffer(frame));
        }
        peer.Wait();
    }
    SetCounters(state, count, bodySize);
}

void PoolRentReturn(benchmark::State& state) {
    auto& pool = Nexil::ArrayPool<std::uint8_t>::Shared();
    const auto size = static_cast<std::int32_t>(state.range(0));
    // One rent and return before timing keeps first-use work out of the loop.
    pool.Return(pool.Rent(size));
    for (auto _ : state) {
        auto array = pool.Rent(size);
        benchmark::DoNotOptimize(array.data());
        pool.Return(std::move(array));
    }
}

void NewDelete(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // No initialiser, so the bytes are not zeroed and only allocation and release are timed.
        std::unique_ptr<std::uint8_t[]> array(new std::uint8_t[size]);
        benchmark::DoNotOptimize(array.get());
    }
}

}  // namespace

// Wall-clock time, because part of the work happens on other threads and this thread's CPU time
// would miss it.
BENCHMARK(Receive)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloorReceive)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(16384)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Send)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloorSend)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PoolRentReturn)->Arg(32)->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(NewDelete)->Arg(32)->Arg(1024)->Arg(65536)->Arg(1 << 20);

int main(int argc, char** argv) {
    Engine::Log::EnableStderr(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
