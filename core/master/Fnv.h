#pragma once

#include <cstdint>
#include <cstring>

namespace korvane::session::detail {

/** 64-bit FNV-1a over the little-endian bytes of values, each in its own width. */
struct Fnv {
    std::uint64_t h = 14695981039346656037ull;

    void bytes(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void u8(bool v) { bytes(v ? 1u : 0u, 1); }
    void u8(std::uint8_t v) { bytes(v, 1); }
    void i32(std::int32_t v) { bytes(static_cast<std::uint32_t>(v), 4); }
    void u32(std::uint32_t v) { bytes(v, 4); }
    void u64(std::uint64_t v) { bytes(v, 8); }
    void f32(float v)
    {
        std::uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        bytes(b, 4);
    }
    void f64(double v)
    {
        std::uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        bytes(b, 8);
    }
};

/** A field visitor (`frontFields`, `clipperFields` ...) that hashes the first of each pair of
    fields into `f`, each by its own type and width. */
struct FnvFields {
    Fnv& f;

    void operator()(double a, double) { f.f64(a); }
    void operator()(float a, float) { f.f32(a); }
    void operator()(std::uint8_t a, std::uint8_t) { f.u8(a); }
    void operator()(std::int32_t a, std::int32_t) { f.i32(a); }
    void operator()(std::uint32_t a, std::uint32_t) { f.u32(a); }
    void operator()(std::uint64_t a, std::uint64_t) { f.u64(a); }
    void operator()(bool a, bool) { f.u8(a); }
};

} // namespace korvane::session::detail
