// The main window: corner buttons, the library sidebar, the main area with its
// title bar, page, toasts and status row, and the Captures column. It installs
// the window-wide services and starts the library.
import { ArrowLeft, FileOutput, Inbox, PanelLeftOpen, Search, Settings } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { IS_NATIVE } from "../../shared/backend/bridge.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { FindStore, hideFind } from "../find/find-store.ts";
import { FormatBar } from "../format/FormatBar.tsx";
import { PopupLayer } from "../popup/PopupLayer.tsx";
import { showPopupAt, PopupStore, type OpenPopup } from "../popup/popup-store.ts";
import { hasAction, runAction, useHasAction } from "../ground/actions.ts";
import { shortcutLabel, useKeymap } from "../ground/keymap.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { installSettingsActions } from "../ground/settings-view.ts";
import { clearWordCounts } from "../status/status-items.ts";
import { StatusRow } from "../status/StatusRow.tsx";
import { ToastRegion } from "../status/ToastRegion.tsx";
import { installAppActions } from "./app-actions.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { installAutoClose, LayoutStore } from "../ground/layout.ts";
import { PageView, type PageSlots } from "./PageView.tsx";
import { installAppMenu } from "../app-menu/app-menu.ts";
import { installLifecycle } from "./lifecycle.ts";
import { requestRelaunch } from "./relaunch.ts";
import { startWorkspace } from "./startup.ts";
import { installTitleBarDrag } from "./window-chrome.ts";
import { Onboarding } from "../onboarding/Onboarding.tsx";
import { onboardAfterSettings } from "../onboarding/onboarding-store.ts";
import { startUpdates } from "../updates/startup.ts";
import { SupportNotice } from "../updates/SupportNotice.tsx";
import { UpdateNotice } from "../updates/UpdateNotice.tsx";

function Corner() {
  const t = useTranslate();
  const view = useStore(NavigationStore, (state) => state.view);
  const sidebarOpen = useStore(LayoutStore, (state) => state.sidebarOpen);
  const settings = view === "settings";
  return (
    <div className="qm-corner">
      <IconButton
        icon={settings ? ArrowLeft : Settings}
        label={t(settings ? "nav.back" : "nav.settings")}
        action={settings ? "settings.close" : "settings.toggle"}
        onClick={() => runAction(settings ? "settings.close" : "settings.toggle")}
      />
      <IconButton
        icon={PanelLeftOpen}
        label={t("nav.showSidebar")}
        action="sidebar.toggle"
        className="qm-reopen"
        data-covered={sidebarOpen ? "" : undefined}
        aria-hidden={sidebarOpen ? true : undefined}
        inert={sidebarOpen}
        onClick={() => runAction("sidebar.toggle")}
      />
    </div>
  );
}

function OutputButton() {
  const t = useTranslate();
  const menu = useRef<OpenPopup | null>(null);
  const open = useStore(PopupStore, (state) => state.open);
  const expanded = open !== null && open === menu.current;
  return (
    <IconButton
      icon={FileOutput}
      label={t("main.output")}
      expanded={expanded}
      onClick={(event) => {
        const item = (key: "menu.copyRich" | "menu.copyWeChat" | "menu.export", action: string) => ({
          label: t(key),
          shortcut: shortcutLabel(action),
          disabled: !hasAction(action),
          run: () => runAction(action),
        });
        menu.current = showPopupAt(event.currentTarget, [
          item("menu.copyRich", "note.copyRich"),
          item("menu.copyWeChat", "note.copyWeChat"),
          item("menu.export", "note.export"),
        ], t("main.output"));
      }}
    />
  );
}

function MainBar() {
  const t = useTranslate();
  const view = useStore(NavigationStore, (state) => state.view);
  const panelOpen = useStore(LayoutStore, (state) => state.panelOpen);
  const canFind = useHasAction("find.open");
  const findOpen = useStore(FindStore, (state) => state.open);
  return (
    <header className="qm-titlebar qm-main__bar">
      <div className="qm-main__format">{view === "note" && <FormatBar />}</div>
      <div className="qm-main__tools">
        {view === "note" && (
          <>
            <IconButton
              icon={Search}
              label={t("find.open")}
              action="find.open"
              disabled={!canFind}
              pressed={findOpen}
              onClick={() => (findOpen ? hideFind() : runAction("find.open"))}
            />
            <OutputButton />
          </>
        )}
        <IconButton icon={Inbox} label={t("capture.title")} pressed={panelOpen} onClick={() => runAction("panel.toggle")} />
      </div>
    </header>
  );
}

function Sidebar({ children }: { children?: ReactNode }) {
  const open = useStore(LayoutStore, (state) => state.sidebarOpen);
  return (
    <aside className="qm-sidebar" data-open={open ? "" : undefined} aria-hidden={open ? undefined : true} inert={!open}>
      {children ?? <div className="qm-titlebar qm-sidebar__bar" />}
    </aside>
  );
}

/** How long the list stays mounted after the column closes: its closing animation. */
export const CAPTURES_UNMOUNT_MS = 250;

function CapturesColumn({ children }: { children?: ReactNode }) {
  const t = useTranslate();
  const open = useStore(LayoutStore, (state) => state.panelOpen);
  const [mounted, setMounted] = useState(open);
  useEffect(() => {
    if (open) {
      setMounted(true);
      return;
    }
    const timer = setTimeout(() => setMounted(false), CAPTURES_UNMOUNT_MS);
    return () => clearTimeout(timer);
  }, [open]);
  return (
    <aside
      className="qm-panel"
      data-open={open ? "" : undefined}
      aria-label={t("capture.title")}
      aria-hidden={open ? undefined : true}
      inert={!open}
    >
      <div className="qm-panel__inner">
        <div className="qm-titlebar qm-panel__bar">
          <h2 className="kd-label qm-panel__title">{t("capture.title")}</h2>
        </div>
        <div className="qm-panel__body">{(open || mounted) && children}</div>
      </div>
    </aside>
  );
}

export interface AppShellProps {
  backend: Promise<Backend>;
  slots?: PageSlots & { sidebar?: ReactNode; captures?: ReactNode };
}

export function AppShell({ backend, slots = {} }: AppShellProps) {
  const sidebarOpen = useStore(LayoutStore, (state) => state.sidebarOpen);

  useEffect(() => {
    const removers: (() => void)[] = [installSettingsActions(), installLifecycle(), installAppMenu()];
    let live = true;
    backend.then((chosen) => {
      if (!live) return;
      const updates = startUpdates(chosen);
      const afterSettings = (loaded: boolean) => {
        onboardAfterSettings(loaded);
        updates.afterSettings(loaded);
      };
      removers.push(installAppActions(chosen), updates.stop, startWorkspace(chosen, { afterSettings }));
    }).catch((error: unknown) => console.error("[app] backend", error));
    removers.push(installAutoClose(window));
    if (IS_NATIVE) removers.push(installTitleBarDrag(window));
    // The page starts at the top and the note's counts start afresh on every switch.
    removers.push(NavigationStore.subscribe((state, previous) => {
      if (state.noteKey !== previous.noteKey || state.view !== previous.view) clearWordCounts();
    }));
    return () => {
      live = false;
      for (const remove of removers.reverse()) remove();
    };
  }, [backend]);
  useKeymap();

  return (
    <>
      <div className="qm-app" data-native={IS_NATIVE ? "" : undefined} data-sidebar={sidebarOpen ? "open" : "closed"}>
        <Corner />
        <Sidebar>{slots.sidebar}</Sidebar>
        <main className="qm-main">
          <MainBar />
          <PageView slots={slots} />
          <UpdateNotice backend={backend} relaunch={requestRelaunch} />
          <SupportNotice backend={backend} />
          <ToastRegion />
          <StatusRow />
        </main>
        <CapturesColumn>{slots.captures}</CapturesColumn>
      </div>
      <PopupLayer />
      <Onboarding backend={backend} />
    </>
  );
}
