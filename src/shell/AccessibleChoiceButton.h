#pragma once

// Radio buttons and check boxes as a screen reader drives them. Qt's own interface toggles the
// button without a click, so a page that acts on clicks (a mode change, a list filter) never
// hears of it; this one clicks, as the mouse and the space bar do.
void installAccessibleChoiceButtons();
