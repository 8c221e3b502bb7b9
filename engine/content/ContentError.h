#pragma once
// Failures of the content system. Asynchronous failures travel in the operation's exception;
// calls that a caller waits for throw them.

#include <stdexcept>
#include <string>

namespace Engine::Content {

class ContentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// No location for a key (and type).
class InvalidKeyException : public ContentError {
  public:
    using ContentError::ContentError;
};

// A malformed catalog or one whose signature or hash does not check.
class CatalogError : public ContentError {
  public:
    using ContentError::ContentError;
};

// A download that failed; the message carries the URL and the reason.
class DownloadError : public ContentError {
  public:
    using ContentError::ContentError;
};

}  // namespace Engine::Content
