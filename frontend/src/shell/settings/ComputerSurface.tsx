import { useState } from "react";
import { AlertLine } from "../AlertLine";
import { LocalWorkspaces } from "../start/LocalWorkspaces";
import { readTheme, setTheme } from "../theme";
import type { SettingsPageContext } from "./pageContext";

const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "Match the system"],
] as const;

/** The page's theme, saved as it is chosen. */
function ThemeChoice() {
  const [mode, setMode] = useState(readTheme);
  return (
    <fieldset className="settings-section">
      <legend>Theme</legend>
      {THEMES.map(([id, label]) => (
        <label key={id}>
          <input
            type="radio"
            name="settings-theme"
            checked={mode === id}
            onChange={() => {
              setTheme(id);
              setMode(id);
            }}
          />{" "}
          {label}
        </label>
      ))}
    </fieldset>
  );
}

/**
 * The computer surface of the settings window: the workspaces kept on this computer under
 * Workspaces and channels, and the theme under Appearance. Its other pages have nothing to set yet.
 */
export default function ComputerSurface({ ctx }: { ctx: SettingsPageContext }) {
  const [problem, setProblem] = useState<string | null>(null);
  if (ctx.page === "vaults")
    return (
      <section className="settings-section">
        <LocalWorkspaces reload={0} onError={setProblem} />
        <AlertLine text={problem} />
      </section>
    );
  if (ctx.page === "appearance") return <ThemeChoice />;
  return <p className="settings-hint">Nothing to set here yet.</p>;
}
