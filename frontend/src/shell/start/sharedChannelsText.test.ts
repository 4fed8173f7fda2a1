// @vitest-environment node
import { describe, expect, it } from "vitest";
import { channelLine, downloadLabel, type OfferedChannel } from "./sharedChannelsText";

const c = (more: Partial<OfferedChannel>): OfferedChannel => ({
  name: "Plans",
  path: "/home/ada/Acme/Plans",
  ticked: true,
  link: false,
  outside: false,
  access: "",
  refused: null,
  ...more,
});

describe("the words of the channels shared with the user", () => {
  it.each([
    [[c({ ticked: false })], "Download"],
    [[c({}), c({ ticked: false })], "Download 1 channel"],
    [[c({}), c({})], "Download 2 channels"],
    [[c({ link: true }), c({ link: true })], "Link 2 channels"],
    [[c({}), c({}), c({ link: true })], "Download 2 and link 1"],
    [[c({ refused: "No room." })], "Download"],
  ])("labels the button (%#)", (list, label) => {
    expect(downloadLabel(list)).toBe(label);
  });

  const label = (a: string) => ({ edit: "Can edit" })[a] ?? "";
  it.each([
    [c({}), "Downloads here"],
    [c({ refused: "That folder is held." }), "That folder is held."],
    [c({ access: "edit" }), "Can edit"],
    [
      c({ access: "edit", link: true }),
      "Can edit · Already on this computer at /home/ada/Acme/Plans: linked, not downloaded",
    ],
    [
      c({ link: true, outside: true }),
      "Already on this computer at /home/ada/Acme/Plans, outside the workspace's folder: linked where it is, not downloaded",
    ],
  ])("writes a row's line (%#)", (channel, line) => {
    expect(channelLine(channel, label)).toBe(line);
  });
});
