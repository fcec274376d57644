// The worklet's end of the page's panel and visualiser (src/web/ui_link.h): after every buffer a
// snapshot of what the panel and the visuals read goes to the page, stamped with the context time
// its buffer begins to sound; the page's keys and drags come in as numbered commands.
//
// Messages from the page:
//   {type: 'ui-key', key, time, seq}        Enter, Space, H or P (the Key numbers of ui/keys.h);
//                                           the play label sends Enter. `time`: calendar seconds
//   {type: 'ui-controls', values, seq}      [[control id 1..11, value], ...] from a drag
//   {type: 'ui-samples'}                    the drum tables' file, answered with
//                                           {type: 'ui-samples', name, bytes}
//   {type: 'ui-query'}                      the engine's values, answered with
//                                           {type: 'ui-query', controls: [11 values]}
// To the page: {type: 'ui-state', time, bytes} after every buffer.

export class UiLink {
  constructor(engine, port) {
    this.x = engine.x;
    this.port = port;
    this.enginePtr = this.x.tavix_engine(engine.ptr);
    this.ptr = this.x.tavix_link_new(this.enginePtr);
    this.size = this.x.tavix_snapshot_size();
  }

  // The buffer just rendered begins to sound at output frame `frame`.
  afterBuffer(frame) {
    const p = this.x.tavix_link_snapshot(this.ptr);
    const bytes = new Uint8Array(this.x.memory.buffer, p, this.size).slice();
    this.port.postMessage({ type: 'ui-state', time: frame / sampleRate, bytes }, [bytes.buffer]);
  }

  // A message from the page; false when it is not one of the panel's.
  handle(msg) {
    const x = this.x;
    switch (msg.type) {
      case 'ui-key':
        x.tavix_link_key(this.ptr, msg.key, msg.time >>> 0, msg.seq >>> 0);
        return true;
      case 'ui-controls':
        for (const [id, value] of msg.values) {
          x.tavix_link_control(this.ptr, id, value | 0, msg.seq >>> 0);
        }
        return true;
      case 'ui-samples': {
        const p = x.tavix_link_samples(this.ptr, this.enginePtr);
        const bytes = new Uint8Array(x.memory.buffer, p, x.tavix_link_samples_size(this.ptr)).slice();
        const np = x.tavix_link_samples_name(this.ptr);
        const raw = new Uint8Array(x.memory.buffer, np, 64);
        const name = String.fromCharCode(...raw.subarray(0, raw.indexOf(0)));
        this.port.postMessage({ type: 'ui-samples', name, bytes }, [bytes.buffer]);
        return true;
      }
      case 'ui-query': {
        const controls = [];
        for (let id = 1; id <= 11; ++id) controls.push(x.tavix_link_engine_control(this.enginePtr, id));
        this.port.postMessage({ type: 'ui-query', controls });
        return true;
      }
      default:
        return false;
    }
  }
}
