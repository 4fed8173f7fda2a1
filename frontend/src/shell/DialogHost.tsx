import { FileChooserHost } from "./FileChooser";
import { PictureCheckDialog } from "./PictureCheckDialog";
import { SettingsSlot } from "./settings/SettingsSlot";
import { WorkspaceCreationSlot } from "./start/WorkspaceCreationSlot";

/**
 * The page's dialog host: the dialogs that the dialog slot asks for, the settings window (which the
 * store's channel-settings request opens too), the workspace creation, the picture check, and the
 * page's own file chooser for the serve door's file dialogs.
 */
export function DialogHost() {
  return (
    <>
      <SettingsSlot />
      <WorkspaceCreationSlot />
      <PictureCheckDialog />
      <FileChooserHost />
    </>
  );
}
