import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice, notify, updateNotice } from "../../bridge/notices";
import { Toasts } from "./Toasts";

const texts = () => [...document.querySelectorAll(".toast-text")].map((t) => t.textContent);

afterEach(() => {
  for (const n of currentNotices()) dismissNotice(n.id);
  vi.useRealTimers();
});

describe("the toasts", () => {
  it("times a notice out from when it came while another's text keeps changing", () => {
    vi.useFakeTimers();
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const root = createRoot(document.body.appendChild(document.createElement("div")));
    act(() => root.render(<Toasts />));
    let progress = 0;
    act(() => void (progress = notify("Working… 0%", "neutral", { ttl: 0 })));
    act(() => void notify("Saved", "success", { ttl: 1000 }));
    for (let share = 20; share <= 100; share += 20) {
      act(() => updateNotice(progress, `Working… ${share}%`));
      act(() => void vi.advanceTimersByTime(250));
    }
    expect(texts()).toEqual(["Working… 100%"]);
    act(() => root.unmount());
  });
});
