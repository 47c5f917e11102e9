#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Hash.h"

namespace korv {

namespace {

// An algorithm provider is opened once for the life of the process and shared
// by every thread; each digest gets a hash object of its own.
struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ULONG objectSize = 0;
};

Provider OpenProvider(LPCWSTR algorithm) {
    Provider p;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&p.handle, algorithm, nullptr, 0))) {
        return Provider();
    }
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(::BCryptGetProperty(p.handle, BCRYPT_OBJECT_LENGTH,
                                            reinterpret_cast<PUCHAR>(&p.objectSize),
                                            sizeof p.objectSize, &written, 0))) {
        ::BCryptCloseAlgorithmProvider(p.handle, 0);
        return Provider();
    }
    return p;
}

const Provider& ProviderFor(HashAlgorithm algorithm) {
    static const Provider md5 = OpenProvider(BCRYPT_MD5_ALGORITHM);
    static const Provider sha1 = OpenProvider(BCRYPT_SHA1_ALGORITHM);
    return algorithm == HashAlgorithm::Md5 ? md5 : sha1;
}

}  // namespace

// The object buffer belongs to the hash handle and stays where it is while the
// handle lives (Windows 7 and earlier do not allocate it themselves).
struct HashState::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { Reset(); }

    void Reset() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        hash = nullptr;
    }
};

HashState::HashState(HashAlgorithm algorithm)
    : algorithm_(algorithm), state_(std::make_unique<State>()) {}

HashState::~HashState() = default;

HashState::HashState(const HashState& other)
    : algorithm_(other.algorithm_), state_(std::make_unique<State>()) {
    if (other.state_->hash == nullptr) return;
    state_->object.resize(other.state_->object.size());
    if (!BCRYPT_SUCCESS(::BCryptDuplicateHash(other.state_->hash, &state_->hash,
                                              state_->object.data(),
                                              static_cast<ULONG>(state_->object.size()), 0))) {
        // Without a hash object every later call reports the failure.
        state_->hash = nullptr;
    }
}

HashState& HashState::operator=(const HashState& other) {
    if (this != &other) {
        HashState copy(other);
        std::swap(algorithm_, copy.algorithm_);
        std::swap(state_, copy.state_);
    }
    return *this;
}

bool HashState::Init() {
    state_->Reset();
    const Provider& provider = ProviderFor(algorithm_);
    if (provider.handle == nullptr) return false;
    state_->object.assign(provider.objectSize, 0);
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider.handle, &state_->hash, state_->object.data(),
                                           provider.objectSize, nullptr, 0, 0))) {
        state_->hash = nullptr;
        return false;
    }
    return true;
}

bool HashState::Update(const void* data, size_t size) {
    if (state_->hash == nullptr) return false;
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 0x80000000u));
        if (!BCRYPT_SUCCESS(::BCryptHashData(state_->hash, bytes, piece, 0))) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool HashState::Final(uint8_t* digest) {
    if (state_->hash == nullptr) return false;
    const bool ok = BCRYPT_SUCCESS(
        ::BCryptFinishHash(state_->hash, digest, static_cast<ULONG>(DigestSize(algorithm_)), 0));
    // A finished hash object takes no more data.
    state_->Reset();
    return ok;
}

}  // namespace korv
