#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

/**
 * @brief An immutable UTF-8 text shared by every copy: one pointer, a copy costs a reference count. Rows of a large
 * snapshot repeat the same owner, address and port texts thousands of times; each is made once and shared. Copies
 * may live on several threads (a refresh is made on one, shown on another, freed on a third).
 */
class SharedText
{
public:
    SharedText() = default;
    SharedText(std::string_view text);
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}
    SharedText(const SharedText& other) noexcept : m(other.m) { retain(); }
    SharedText(SharedText&& other) noexcept : m(other.m) { other.m = nullptr; }
    SharedText& operator=(const SharedText& other) noexcept
    {
        if (m != other.m) {
            other.retain();
            release();
            m = other.m;
        }
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept
    {
        if (this != &other) {
            release();
            m = other.m;
            other.m = nullptr;
        }
        return *this;
    }
    ~SharedText() { release(); }

    std::string_view view() const { return m ? std::string_view(m->text, m->size) : std::string_view(); }
    operator std::string_view() const { return view(); }
    const char* data() const { return m ? m->text : ""; }
    size_t size() const { return m ? m->size : 0; }
    bool empty() const { return !m || m->size == 0; }
    std::string str() const { return std::string(view()); }
    void clear() { release(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.m == b.m || a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == std::string_view(b); }

private:
    struct Block
    {
        std::atomic<uint32_t> refs;
        uint32_t size;
        char text[1];
    };
    void retain() const
    {
        if (m)
            m->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Block* m = nullptr;
};
