// The TCP frame reader fed with any byte stream, cut into receives of sizes taken from the
// input itself; compressed bodies are inflated under the same bound, as the client does.
// Memory stays bounded by the body limit.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "framework/net/TcpError.h"
#include "framework/net/TcpFrameReader.h"
#include "framework/net/ZipUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxBody = 64 * 1024;
    if (size < 1) {
        return 0;
    }
    // The first byte picks the receive size (1..256), so short and split reads get covered.
    const std::size_t piece = std::size_t{data[0]} + 1;
    std::span<const std::uint8_t> stream(data + 1, size - 1);
    Nexil::TcpFrameReader reader(kMaxBody);
    std::size_t delivered = 0;
    while (!stream.empty()) {
        const std::size_t n = stream.size() < piece ? stream.size() : piece;
        try {
            reader.Feed(stream.first(n), [&](const Nexil::MsgHeader& header,
                                             std::span<const std::uint8_t> body) {
                if (body.size() != static_cast<std::size_t>(header.Msglen) ||
                    body.size() > kMaxBody) {
                    __builtin_trap();
                }
                if (header.Msgziped) {
                    try {
                        if (Nexil::ZipUtil::UnGZipBytes(body, kMaxBody).size() > kMaxBody) {
                            __builtin_trap();
                        }
                    } catch (const std::exception&) {
                        // A corrupt body fails the connection; nothing more to check.
                    }
                }
                ++delivered;
            });
        } catch (const Nexil::TcpError&) {
            reader.Reset();  // the client would reconnect on a fresh stream
        }
        stream = stream.subspan(n);
    }
    (void)delivered;
    return 0;
}
