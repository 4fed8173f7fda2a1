// Picking a folder that is not the person's to bring in, in the channel dialog: the host's
// refusal is shown and the dialog offers no way on. The door runs as a user that file rights bind
// (as root, nobody through setpriv), so that no system folder could move even were the refusal
// to fail.
import fs from "node:fs";
import path from "node:path";
import { test, expect, fromThePickedFolder } from "./fixtures.mjs";
import {
  runsAsRoot,
  startServeUnprivileged,
  testProgram,
} from "../host/support.mjs";

// Each case: the folder the picker answers, in the door's home or not, and what makes it there
// once the home is the door's, so that it stays root's own.
const cases = [
  {
    name: "a system folder",
    folder: () => "/etc",
    refusal:
      "That is one of the system's own folders (/etc), so it can't be turned into a channel.",
  },
  ...(runsAsRoot
    ? [
        {
          name: "another user's folder",
          folder: (home) => path.join(home, "Theirs"),
          make: (folder) =>
            fs.mkdirSync(path.join(folder, "Notes"), { recursive: true }),
          refusal:
            "That folder belongs to another user of this computer, so it can't be turned into a channel.",
        },
      ]
    : []),
];

for (const { name, folder, make, refusal } of cases) {
  test(`${name} picked to bring in is refused in the channel dialog`, async ({
    page,
  }) => {
    const home = fs.mkdtempSync(
      path.join(process.env.TMPDIR ?? "/tmp", "tavlen-refusals-"),
    );
    const picked = folder(home);
    let door;
    try {
      door = await startServeUnprivileged({
        binary: testProgram("test_pages_serve_door"),
        args: [],
        home,
        env: {
          TAVLEN_TEST_PAGES: path.resolve(
            import.meta.dirname,
            "../../frontend/dist-test",
          ),
          TAVLEN_TEST_FOLDER_PICK: picked,
        },
      });
      make?.(picked);
      await fromThePickedFolder(
        page,
        door,
        "&dialog=create-channel&check=host",
      );
      const box = page.getByRole("dialog", {
        name: "Name it and choose where it lives",
      });
      await expect(box).toContainText(
        `This folder can't be brought in. ${refusal}`,
        { timeout: 20_000 },
      );
      await expect(
        box.getByRole("button", { name: "Create channel" }),
      ).toBeDisabled();
      if (make) expect(fs.readdirSync(picked)).toEqual(["Notes"]);
    } finally {
      await door?.stop();
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
}
