// Scratch word arrays of the zone library.
//
// Bit matrices, class lists and temporary matrices live on the stack for the
// dimensions a search uses; a dimension too large for the inline buffer gets
// a heap array instead of overrunning the stack. The words are not cleared.
#ifndef KELVOR_ZONES_SCRATCH_H
#define KELVOR_ZONES_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zones_detail {

template <typename Word, std::size_t Inline = 1024>
class Scratch {
public:
    explicit Scratch(std::size_t words)
    {
        if (words > Inline) {
            heap_.reset(new Word[words]);
            data_ = heap_.get();
        } else {
            data_ = inline_;
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    Word* get() { return data_; }
    const Word* get() const { return data_; }
    operator Word*() { return data_; }

private:
    Word inline_[Inline];
    std::unique_ptr<Word[]> heap_;
    Word* data_;
};

using ScratchWords = Scratch<uint32_t>;
using ScratchMatrix = Scratch<int32_t>;

}  // namespace zones_detail

#endif
