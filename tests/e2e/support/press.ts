// Pressing the controls that appear in another's place under the pointer (an
// onboarding stage's controls, the update dialog's button): each takes no press
// for a moment after it appears, so that the second click of a double click meant
// for the control before does nothing. A script clicks far sooner than a person
// can, so it waits until the control's guard marks it as taking presses.
import type { Locator } from 'playwright-core'

/** Waits until `control` takes presses. */
export async function pressable(control: Locator) {
  await control.locator('xpath=ancestor::*[@data-press-armed]').waitFor()
}

export async function press(control: Locator) {
  await pressable(control)
  await control.click()
}
