/*
 * Compresses and expands whole buffers in the gzip format with zlib. GZipBytes runs in a single
 * pass into a buffer sized beforehand; UnGZipBytes grows its output step by step, since the final
 * size is not known, and gives up past the caller's limit. Concatenated gzip members come out as
 * one joined result, and zlib failures are thrown as std::runtime_error.
 */
#include "framework/net/ZipUtil.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace Nexil {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // +16: gzip wrapper instead of zlib's
constexpr std::size_t kChunk = 64 * 1024;

std::string ZlibError(const char* what, int code, const z_stream& zs) {
    return std::string("ZipUtil: ") + what + " failed (" +
           (zs.msg != nullptr ? zs.msg : zError(code)) + ")";
}

}  // namespace

std::vector<std::uint8_t> ZipUtil::GZipBytes(std::span<const std::uint8_t> inBytes) {
    z_stream zs{};
    int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                          Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        throw std::runtime_error(ZlibError("deflateInit2", rc, zs));
    }
    // Declared after the init check, so deflateEnd runs only on an initialised stream, on return
    // and on throw alike.
    struct End {
        z_stream& zs;
        ~End() { deflateEnd(&zs); }
    } end{zs};
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(inBytes.size())) + 32);
    zs.next_in = const_cast<Bytef*>(inBytes.data());
    zs.avail_in = static_cast<uInt>(inBytes.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&zs, Z_FINISH);
    // With Z_FINISH, Z_STREAM_END means that everything, trailer included, fitted the buffer;
    // after any other code the output would be incomplete.
    if (rc != Z_STREAM_END) {
        throw std::runtime_error(ZlibError("deflate", rc, zs));
    }
    out.resize(zs.total_out);
    return out;
}

std::vector<std::uint8_t> ZipUtil::UnGZipBytes(std::span<const std::uint8_t> inBytes,
                                               std::size_t maxLength) {
    z_stream zs{};
    int rc = inflateInit2(&zs, kGzipWindowBits);
    if (rc != Z_OK) {
        throw std::runtime_error(ZlibError("inflateInit2", rc, zs));
    }
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    std::vector<std::uint8_t> out;
    zs.next_in = const_cast<Bytef*>(inBytes.data());
    zs.avail_in = static_cast<uInt>(inBytes.size());
    std::size_t produced = 0;
    bool memberEnded = false;
    do {
        if (memberEnded) {
            // Another member follows.
            rc = inflateReset(&zs);
            if (rc != Z_OK) {
                throw std::runtime_error(ZlibError("inflateReset", rc, zs));
            }
            memberEnded = false;
        }
        if (out.size() - produced < kChunk) {
            // At the limit, one spare byte still lets inflate read the trailer: with maxLength 100
            // and 100 bytes produced, a 101st byte triggers the throw below.
            if (produced >= maxLength) {
                // Full already: only the end of the stream may follow.
                out.resize(produced + 1);
            } else {
                out.resize(produced + kChunk);
            }
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Counted from the buffer because inflateReset zeroes zs.total_out, while produced runs on
        // across members.
        produced = out.size() - zs.avail_out;
        if (produced > maxLength) {
            throw std::runtime_error("ZipUtil: the decompressed data exceeds " +
                                     std::to_string(maxLength) + " bytes");
        }
        if (rc == Z_STREAM_END) {
            memberEnded = true;
        } else if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
            // There is always room for output here, so no progress with no input left means the
            // end of the stream never came. Empty input lands here too.
            throw std::runtime_error("ZipUtil: the gzip data is cut short");
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            throw std::runtime_error(ZlibError("inflate", rc, zs));
        }
    } while (!memberEnded || zs.avail_in > 0);
    out.resize(produced);
    return out;
}

}  // namespace Nexil
