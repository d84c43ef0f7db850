#include "SharedText.h"

#include <cstdlib>
#include <cstring>
#include <new>

SharedText::SharedText(std::string_view text)
{
    // The empty text needs no block: a null pointer reads as "".
    if (text.empty())
        return;
    void* raw = std::malloc(offsetof(Block, text) + text.size() + 1);
    if (!raw)
        throw std::bad_alloc();
    m = new (raw) Block{{1}, uint32_t(text.size()), {0}};
    std::memcpy(m->text, text.data(), text.size());
    m->text[text.size()] = '\0';
}

void SharedText::release() noexcept
{
    if (m && m->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m->~Block();
        std::free(m);
    }
    m = nullptr;
}
