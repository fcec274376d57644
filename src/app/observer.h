// An observer the engine calls at musical events when one is attached. With none attached the
// engine only tests a null pointer, so the render path is unchanged. Observers must not
// allocate or block: they run inside render_buffer.
#pragma once

namespace tavix {

struct Engine;

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    // Right after advance_section returns.
    virtual void section_advanced(const Engine&) {}
};

}  // namespace tavix
