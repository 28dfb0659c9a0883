// The real application on its loopback back end, in an isolated set of folders,
// driven in Debian's Chromium: the frame, the capture pill of a fresh install,
// the research preview note and routing by "app://navigate".
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinary, startBrimcast, type RunningApp } from "./support/binary";
import {
  launchBrowser,
  recordConsole,
  recordRequests,
  saveScreenshot,
  type BrowserSession,
} from "./support/browser";
import { checkResearchPopover, currentEntry } from "./support/checks";

const binary = findBinary();
const consoles = new WeakMap<Page, string[]>();
const consoleOf = (page: Page) => consoles.get(page) ?? [];
async function newPage(browser: BrowserSession): Promise<Page> {
  const page = await browser.context.newPage();
  consoles.set(page, recordConsole(page));
  return page;
}
async function startApp(): Promise<RunningApp> {
  if (!binary) {
    throw new Error(
      "brimcast binary not found (build/ci/src/brimcast, build/dev/src/brimcast or $BRIMCAST_BIN): build the native side first",
    );
  }
  return startBrimcast(binary);
}

// The checks that need a page whose boot finished (main frame after onboarding).
async function checkAccessNeeded(
  app: RunningApp,
  page: Page,
  url: string,
  shot: string,
) {
  await app.invoke("set_setting", {
    key: "onboarding_complete",
    value: "true",
  });
  await page.goto(url);
  const pill = page.getByTestId("capture-status-pill");
  await pill.waitFor({ timeout: 15_000 }).catch((e) => {
    throw new Error(
      `${String(e)}\npage console:\n${consoleOf(page).join("\n")}`,
    );
  });
  expect(await pill.textContent()).toBe("Access needed");
  expect(await pill.getAttribute("data-kind")).toBe("permission");
  expect(await currentEntry(page)).toBe("Dashboard");
  expect(await page.title()).toBe("Brimcast");
  await saveScreenshot(page, shot);
}

async function checkNavigate(app: RunningApp, page: Page, shot: string) {
  await app.invoke("show_main_window", { route: "settings" });
  await expect
    .poll(() => currentEntry(page), { timeout: 10_000 })
    .toBe("Settings");
  expect(await page.locator('[data-screen="settings"]').count()).toBe(1);
  await app.invoke("show_main_window", { route: "raw-log" });
  await app.invoke("show_main_window", { route: "dashboard" });
  await expect
    .poll(() => currentEntry(page), { timeout: 10_000 })
    .toBe("Dashboard");
  await saveScreenshot(page, shot);
}

describe("main window against the real binary (loopback back end)", () => {
  let app: RunningApp;
  let browser: BrowserSession;
  let page: Page;
  let requests: string[];

  beforeAll(async () => {
    app = await startApp();
    browser = await launchBrowser();
    page = await newPage(browser);
    requests = recordRequests(page);
  });

  afterAll(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("prints one start URL and serves the onboarding frame of a fresh install", async () => {
    const lines = app
      .output()
      .split("\n")
      .filter((l) => l.startsWith("Brimcast UI: "));
    expect(lines).toHaveLength(1);
    await page.goto(app.startUrl);
    await page.locator('[data-frame="onboarding"]').waitFor();
    expect(
      await page.getByRole("group", { name: "Step 1 of 4" }).isVisible(),
    ).toBe(true);
    expect(
      await page.getByRole("img", { name: "Brimcast" }).textContent(),
    ).toBe("Brimcast");
    // The start URL's token does not stay in the address bar.
    expect(page.url()).not.toContain("token=");
    await saveScreenshot(page, "real-onboarding-frame");
  });

  it("loads Geist from the app’s own origin and nothing from anywhere else", async () => {
    await page.evaluate(() => document.fonts.ready);
    expect(
      await page.evaluate(() => document.fonts.check("400 14px Geist")),
    ).toBe(true);
    expect(
      await page.evaluate(() => getComputedStyle(document.body).fontFamily),
    ).toMatch(/^Geist/);
    const fontRequests = requests.filter((u) => /\.woff2?$/.test(u));
    expect(fontRequests.length).toBeGreaterThan(0);
    expect(
      fontRequests.every((u) => u.startsWith(`${app.origin}/assets/`)),
    ).toBe(true);
    expect(requests.filter((u) => !u.startsWith(app.origin))).toEqual([]);
    const csp = await page.evaluate(
      async () =>
        (await fetch("/index.html")).headers.get("content-security-policy") ??
        "",
    );
    expect(csp).toMatch(/^default-src 'self'; script-src 'self'/);
  });

  it('reads "Access needed" once onboarding is complete on a fresh install', async () => {
    await checkAccessNeeded(
      app,
      page,
      `${app.origin}/index.html`,
      "real-main-frame-access-needed",
    );
  });

  it("shows the research preview popover on hover and on focus", async () => {
    await checkResearchPopover(page, (n) => saveScreenshot(page, `real-${n}`));
  });

  it('routes on "app://navigate" sent by the native side', async () => {
    await checkNavigate(app, page, "real-after-navigate");
  });
});
