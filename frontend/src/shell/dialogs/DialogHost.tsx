import { FileChooserHost } from "./FileChooser";
import { OpenAtLoginPrompt } from "./OpenAtLoginPrompt";
import { PictureCheckDialog } from "./PictureCheckDialog";
import { SettingsSlot } from "../settings/SettingsSlot";
import { ChannelFolderDialog } from "../start/ChannelFolderDialog";
import { FolderOwnerDialog } from "../start/FolderOwnerDialog";
import { FoldersNotice } from "../start/FoldersNotice";
import { HeldFolderDialog } from "../start/HeldFolderDialog";
import { NoteLinkAskDialog } from "../start/NoteLinkAskDialog";
import { WorkspaceCreationSlot } from "../start/WorkspaceCreationSlot";
import { WorkspaceFolderDialog } from "../start/WorkspaceFolderDialog";
import { WorkspaceRenameDialog } from "../start/WorkspaceRenameDialog";

/**
 * The page's dialog host, mounted once for the start screen and the channel layout alike, so that
 * a channel opening or closing under one of its dialogs keeps that dialog and what was chosen in
 * it: the dialogs that the dialog slot asks for, the settings window (which the store's
 * channel-settings request opens too), the workspace creation, the picture check, the folder
 * prompts and account questions the store raises, the offer to open at login, and the page's own
 * file chooser for the serve door's file dialogs.
 */
export function DialogHost() {
  return (
    <>
      <SettingsSlot />
      <WorkspaceCreationSlot />
      <PictureCheckDialog />
      <FoldersNotice />
      <WorkspaceFolderDialog />
      <ChannelFolderDialog />
      <HeldFolderDialog />
      <FolderOwnerDialog />
      <NoteLinkAskDialog />
      <WorkspaceRenameDialog />
      <OpenAtLoginPrompt />
      <FileChooserHost />
    </>
  );
}
