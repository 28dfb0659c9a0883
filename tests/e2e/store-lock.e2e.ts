// The real application while another program holds the write lock of its store
// (Debian's sqlite3 in a transaction, as a database browser or a backup tool
// would): the page's first reads fail, and an onboarded user sees the failure
// with "Try again", never first-run onboarding; once the lock is gone, Try
// again reaches the dashboard.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { findBinary, startBrimcast, type RunningApp } from "./support/binary";
import {
  launchBrowser,
  recordConsole,
  saveScreenshot,
  type BrowserSession,
} from "./support/browser";

const binary = findBinary();

// An outside connection to the store that holds `BEGIN IMMEDIATE` until released.
async function holdWriteLock(dataDir: string): Promise<{
  release(): Promise<void>;
}> {
  const child: ChildProcessWithoutNullStreams = spawn("sqlite3", [
    "-bail",
    path.join(dataDir, "brimcast.db"),
  ]);
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  child.stderr.on("data", (c) => (out += c));
  const ended = new Promise<void>((resolve) =>
    child.on("exit", () => resolve()),
  );
  child.stdin.write(
    "PRAGMA busy_timeout = 20000;\nBEGIN IMMEDIATE;\nSELECT 'locked';\n",
  );
  await expect.poll(() => out, { timeout: 30_000 }).toContain("locked");
  return {
    async release() {
      child.stdin.end("COMMIT;\n");
      await ended;
    },
  };
}

describe("the page's boot while another program holds the store's write lock", () => {
  let app: RunningApp;
  let browser: BrowserSession;
  let page: Page;
  let consoleLines: string[];

  beforeAll(async () => {
    if (!binary)
      throw new Error("brimcast binary not found: build the native side first");
    app = await startBrimcast(binary);
    await app.invoke("set_setting", {
      key: "onboarding_complete",
      value: "true",
    });
    browser = await launchBrowser();
    page = await browser.context.newPage();
    consoleLines = recordConsole(page);
  });

  afterAll(async () => {
    await browser?.close();
    await app?.stop();
  });

  it("shows the failure and Try again, then the dashboard once the lock is gone", async () => {
    const lock = await holdWriteLock(app.dataDir);
    try {
      // Reading goes on meanwhile: the store runs in WAL mode.
      const lifecycle = (await app.invoke("get_lifecycle_state")) as {
        onboardingComplete: boolean;
      };
      expect(lifecycle.onboardingComplete).toBe(true);

      await page.goto(app.startUrl);
      const alert = page.getByRole("alert");
      await alert.waitFor({ timeout: 30_000 }).catch((e) => {
        throw new Error(
          `${String(e)}\npage console:\n${consoleLines.join("\n")}`,
        );
      });
      expect(await alert.textContent()).toContain("database is locked");
      expect(await page.locator('[data-screen="onboarding"]').count()).toBe(0);
      expect(await page.locator('[data-frame="main"]').count()).toBe(0);
      await saveScreenshot(page, "real-boot-failure-store-locked");
    } finally {
      await lock.release();
    }

    await page.getByRole("button", { name: "Try again" }).click();
    await page
      .locator('[data-screen="dashboard"]')
      .waitFor({ timeout: 30_000 });
    expect(await page.locator('[data-screen="boot-failure"]').count()).toBe(0);
    expect(await page.getByTestId("capture-status-pill").textContent()).toBe(
      "Access needed",
    );
  });
});
