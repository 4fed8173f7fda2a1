// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ManualClock } from "./testing/manualClock";
import { ReorderBuffer } from "./reorderBuffer";
import { SpeakerTracker } from "./speakerTracker";
import { VoicePlayer, type PlayerContext } from "./voicePlayer";
import { batchSamples, fromPcm16, resample, toPcm16, voiceStreamId } from "./voicePcm";

const chunk = (tag: number) => new Uint8Array([tag]);
const tags = (chunks: Uint8Array[]) => chunks.map((c) => c[0]);

describe("voice audio on the wire", () => {
  it("converts samples to PCM16 and back, clamping and scaling each sign as the format says", () => {
    const pcm = toPcm16(new Float32Array([0, 1, -1, 2, -2, 0.5]));
    const view = new DataView(pcm.buffer);
    expect([0, 1, 2, 3, 4, 5].map((i) => view.getInt16(i * 2, true))).toEqual([0, 32767, -32768, 32767, -32768, 16384]);
    const back = fromPcm16(pcm);
    expect(back[1]).toBe(1);
    expect(back[2]).toBe(-1);
    expect(back[5]).toBeCloseTo(0.5, 4);
    expect(fromPcm16(new Uint8Array([1, 0, 7])).length).toBe(1);
  });

  it("resamples 48 kHz batches to 16 kHz by interpolation and leaves lower rates alone", () => {
    expect(batchSamples(48_000)).toBe(1920);
    const ramp = Float32Array.from({ length: 1920 }, (_, i) => i / 1920);
    const out = resample(ramp, 48_000);
    expect(out.length).toBe(640);
    expect(out[10]).toBeCloseTo(30 / 1920, 6);
    const uneven = resample(
      Float32Array.from({ length: 441 }, (_, i) => i),
      44_100,
    );
    expect(uneven.length).toBe(160);
    expect(uneven[1]).toBeCloseTo(2.75625, 4);
    const low = new Float32Array(8);
    expect(resample(low, 8_000)).toBe(low);
  });

  it("names each stream by the time and six random characters", () => {
    expect(voiceStreamId(36 ** 3, () => 0.5)).toBe("1000-iiiiii");
    expect(voiceStreamId()).toMatch(/^[0-9a-z]+-[0-9a-z]{6}$/);
  });
});

describe("the reorder buffer", () => {
  it.each([
    ["plays chunks 0, 2, 1 in order", [0, 2, 1], [0, 1, 2]],
    ["counts a missing chunk lost once more than three are held behind it", [0, 2, 3, 4, 5], [0, 2, 3, 4, 5]],
    ["drops a chunk that comes after its successors were played", [0, 2, 3, 4, 5, 1, 6], [0, 2, 3, 4, 5, 6]],
    ["waits on a gap of three held chunks", [0, 2, 3, 4], [0]],
  ])("%s", (_name, arrivals, played) => {
    const buffer = new ReorderBuffer();
    const out = arrivals.flatMap((seq) => tags(buffer.push(seq, chunk(seq))));
    expect(out).toEqual(played);
  });

  it("releases everything held, in order, on a flush", () => {
    const buffer = new ReorderBuffer();
    buffer.push(3, chunk(3));
    buffer.push(1, chunk(1));
    expect(tags(buffer.flush())).toEqual([1, 3]);
    expect(buffer.held.size).toBe(0);
    expect(buffer.push(2, chunk(2))).toEqual([]);
  });
});

describe("the speaker tracker", () => {
  it("keeps names and colours it learnt, and fills in the rest", () => {
    const tracker = new SpeakerTracker(() => "#presence");
    tracker.learn("u1", "Ada", "#f00");
    tracker.learn("u1", undefined, null);
    tracker.learn("u2", "", "url(https://example.org/x.png)");
    expect(tracker.setSpeaking("u1", true)).toBe(true);
    expect(tracker.setSpeaking("u1", true)).toBe(false);
    tracker.setSpeaking("u2", true);
    expect(tracker.list()).toEqual([
      { userId: "u1", name: "Ada", color: "#f00" },
      { userId: "u2", name: "Someone", color: "#presence" },
    ]);
  });
});

/** An audio context whose clock the test moves; it records what was scheduled and when. */
function fakeContext() {
  const started: { at: number; first: number; source: { onended: (() => void) | null } }[] = [];
  const ctx = {
    currentTime: 0,
    state: "running",
    destination: {},
    resume: async () => void (ctx.state = "running"),
    suspend: async () => void (ctx.state = "suspended"),
    createBuffer: (_c: number, length: number, rate: number) => {
      let first = 0;
      return {
        length,
        duration: length / rate,
        copyToChannel: (s: Float32Array) => void (first = s[0]!),
        first: () => first,
      };
    },
    createBufferSource: () => {
      const source = {
        buffer: null as { first(): number } | null,
        onended: null as (() => void) | null,
        connect() {},
        stop() {},
        start: (at: number) => started.push({ at, first: source.buffer!.first(), source }),
      };
      return source;
    },
    createDynamicsCompressor: () => ({
      threshold: { value: 0 },
      knee: { value: 0 },
      ratio: { value: 0 },
      attack: { value: 0 },
      release: { value: 0 },
      connect() {},
    }),
  };
  return { ctx, started };
}

describe("the audio engine", () => {
  /** 10 ms of sound at 16 kHz whose first sample tells the chunk apart. */
  const sound = (tag: number) => toPcm16(new Float32Array(160).fill(tag / 10));

  function setUp() {
    const clock = new ManualClock();
    const { ctx, started } = fakeContext();
    const player = new VoicePlayer({
      makeContext: () => ctx as unknown as PlayerContext,
      setTimeout: clock.setTimeout,
    });
    const changes: [string, boolean][] = [];
    player.onSpeakingChange = (u, s) => void changes.push([u, s]);
    return { clock, ctx, started, player, changes };
  }

  it("schedules a stream's chunks back to back from 80 ms ahead, in sequence order", () => {
    const { started, player } = setUp();
    for (const seq of [0, 2, 1])
      player.push({ streamId: "s", userId: "u1", seq, audio: sound(seq + 1), sampleRate: 16_000, final: false });
    expect(started.map((s) => Math.round(s.first * 10))).toEqual([1, 2, 3]);
    expect(started.map((s) => s.at)).toEqual([0.08, 0.09, 0.1].map((t) => expect.closeTo(t, 6)));
    expect(player.chunksPlayed).toBe(3);
  });

  it("resets a cursor left in the past to 80 ms after now", () => {
    const { ctx, started, player } = setUp();
    player.push({ streamId: "s", userId: "u1", seq: 0, audio: sound(1), final: false });
    ctx.currentTime = 5;
    player.push({ streamId: "s", userId: "u1", seq: 1, audio: sound(2), final: false });
    expect(started[1]!.at).toBeCloseTo(5.08, 6);
  });

  it("keeps a user speaking until both of their streams have ended, then suspends", () => {
    const { clock, ctx, started, player, changes } = setUp();
    player.push({ streamId: "a", userId: "u1", seq: 0, audio: sound(1), final: false });
    player.push({ streamId: "b", userId: "u1", seq: 0, audio: sound(2), final: false });
    player.push({ streamId: "a", userId: "u1", seq: 1, audio: new Uint8Array(0), final: true });
    clock.advance(200);
    expect(changes).toEqual([["u1", true]]);
    player.push({ streamId: "b", userId: "u1", seq: 1, audio: new Uint8Array(0), final: true });
    clock.advance(200);
    expect(changes).toEqual([
      ["u1", true],
      ["u1", false],
    ]);
    for (const s of started) s.source.onended?.();
    expect(ctx.state).toBe("suspended");
  });

  it("plays what a closing frame flushes, and forgets everything on stopAll", () => {
    const { started, player, changes } = setUp();
    player.push({ streamId: "s", userId: "u1", seq: 1, audio: sound(2), final: false });
    player.push({ streamId: "s", userId: "u1", seq: 3, audio: sound(4), final: false });
    expect(started).toHaveLength(0);
    player.push({ streamId: "s", userId: "u1", seq: 4, audio: new Uint8Array(0), final: true });
    expect(started.map((s) => Math.round(s.first * 10))).toEqual([2, 4]);
    player.push({ streamId: "t", userId: "u2", seq: 0, audio: sound(1), final: false });
    player.stopAll();
    expect(player.streams.size).toBe(0);
    expect(changes).toEqual([
      ["u1", true],
      ["u2", true],
    ]);
  });
});
