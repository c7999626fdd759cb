#pragma once

// The batch keeping a voice's or engine's state between chunks. A copy of its owner is not kept:
// the copy starts unkept, and assigning over a kept owner replaces its state, so the batch then
// drops its lanes unwritten.
template <typename Batch> struct CQ7BatchLink
{
    Batch* batch = nullptr;

    CQ7BatchLink() = default;
    CQ7BatchLink (const CQ7BatchLink&) noexcept {}
    CQ7BatchLink& operator= (const CQ7BatchLink&) noexcept
    {
        batch = nullptr;
        return *this;
    }
};
