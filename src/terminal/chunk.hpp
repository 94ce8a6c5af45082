#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace qm::terminal {

// The bytes of one read of a pane's output, shared and never changed once
// made: every remote receiver of the chunk holds the same buffer.
class Chunk {
public:
    Chunk() = default;

    // One allocation holding a copy of `bytes`.
    static Chunk copy_of(std::span<const std::uint8_t> bytes) {
        Chunk c;
        if (bytes.empty()) return c;
        auto data = std::make_shared_for_overwrite<std::uint8_t[]>(bytes.size());
        std::memcpy(data.get(), bytes.data(), bytes.size());
        c.data_ = std::move(data);
        c.size_ = bytes.size();
        return c;
    }

    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::shared_ptr<const std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace qm::terminal
