// The editor's menus and dialogs on the (virtual) display with the framework's default look left as it
// is, as in a host: a real right-click on a rack knob opens the parameter menu drawn by the product's
// look, its "Enter value..." opens the typed-value window, and the Save Preset dialog comes labelled and
// filled; each is compared pixel by pixel with what the product's look draws for it (as the gallery
// draws it) and with the framework's stock look, at UI scales 100 and 150 %. Also the banner's close
// cross and the banner after a save.

#include "ArtefactPng.h"
#include "EditorOnDesktop.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/editor/PresetFlows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Rig = CQ7GuiTest::EditorOnDesktop;

// The visible menu window on the desktop (menus are top-level windows named "menu").
juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

juce::AlertWindow* modalAlertNamed (const juce::String& name)
{
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)))
            if (alert->getName() == name)
                return alert;
    return nullptr;
}

// Where a point of c lies in the peer of its top-level window.
juce::Point<float> inPeer (juce::Component& c, juce::Point<int> local)
{
    auto& top = *c.getTopLevelComponent();
    return top.getLocalPoint (&c, local.toFloat()).transformedBy (top.getTransform()) * top.getDesktopScaleFactor();
}

// A mouse event as the display delivers it: the framework's record of the held buttons first, which a
// menu reads to tell a press from a release.
void displayMouse (juce::ComponentPeer& peer, juce::Point<float> at, juce::ModifierKeys buttons)
{
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags());
    CQ7GuiTest::sendMouse (peer, at, buttons);
}

void realClick (juce::ComponentPeer& peer, juce::Point<float> at, juce::ModifierKeys button)
{
    displayMouse (peer, at, {});
    displayMouse (peer, at, button);
    displayMouse (peer, at, {});
}

void realClick (juce::Component& c, juce::Point<int> local, juce::ModifierKeys button)
{
    auto* peer = c.getTopLevelComponent()->getPeer();
    ASSERT_NE (peer, nullptr);
    realClick (*peer, inPeer (c, local), button);
}

// The editor inside a plain window of its scaled size, as a host's window holds it.
struct HostWindow : juce::Component
{
    explicit HostWindow (CaldrixAudioProcessorEditor& e) : editor (e)
    {
        editor.removeFromDesktop();
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (0, 0);
        setOpaque (true);
        fit();
        setTopLeftPosition (80, 60);
        EXPECT_TRUE (CQ7GuiTest::showOnDesktop (*this));
    }
    ~HostWindow() override { removeChildComponent (&editor); }

    void fit() { setSize (editor.getBoundsInParent().getWidth(), editor.getBoundsInParent().getHeight()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    CaldrixAudioProcessorEditor& editor;
};

// A top-level window as the display shows it: its own drawing at its scale on the desktop.
float desktopScaleOf (juce::Component& window)
{
    return juce::Component::getApproximateScaleFactorForComponent (&window);
}

juce::Image snapshotOf (juce::Component& window)
{
    return window.createComponentSnapshot (window.getLocalBounds(), true, desktopScaleOf (window));
}

// The host's window with a top-level window of the editor's drawn where the display shows it.
juce::Image editorWith (HostWindow& host, juce::Component& window)
{
    auto picture = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    const auto offset = window.getScreenPosition() - host.getScreenPosition();
    juce::Graphics g (picture);
    g.drawImageAt (snapshotOf (window), offset.x, offset.y);
    return picture;
}

// The share of pixels of area (in logical units of an image drawn at scale s) whose colour differs
// from the reference by more than tolerance in any channel; only where the reference is opaque.
double mismatch (const juce::Image& image, const juce::Image& reference, juce::Rectangle<int> area, float s,
                 int tolerance = 40)
{
    const auto px = (area.toFloat() * s).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int compared = 0, differing = 0;
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
        {
            const auto r = reference.getPixelAt (x, y);
            if (r.getAlpha() < 255)
                continue;
            const auto a = image.getPixelAt (x, y);
            ++compared;
            if (std::abs (a.getRed() - r.getRed()) > tolerance || std::abs (a.getGreen() - r.getGreen()) > tolerance ||
                std::abs (a.getBlue() - r.getBlue()) > tolerance)
                ++differing;
        }
    return compared == 0 ? 1.0 : (double) differing / compared;
}

// A menu window's drawing by lf, for its items at the places the window gave them.
juce::Image menuDrawnBy (juce::LookAndFeel& lf, juce::Component& window, const juce::PopupMenu& menu,
                         const juce::PopupMenu::Options& options, float s)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (window.getWidth() * s),
                       juce::roundToInt (window.getHeight() * s), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (s));
    lf.drawPopupMenuBackgroundWithOptions (g, window.getWidth(), window.getHeight(), options);
    int child = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++child)
    {
        if (it.getItem().isSectionHeader)
            continue;
        const auto bounds = window.getChildComponent (child)->getBounds();
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bounds);
        g.setOrigin (bounds.getPosition());
        lf.drawPopupMenuItemWithOptions (g, bounds.withZeroOrigin(), false, it.getItem(), options);
    }
    return image;
}

std::vector<juce::TextButton*> buttonsOf (juce::AlertWindow& alert)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (button);
    return buttons;
}

// A dialog's buttons as lf draws them, at their places.
juce::Image buttonsDrawnBy (juce::LookAndFeel& lf, juce::AlertWindow& alert, float s)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (alert.getWidth() * s),
                       juce::roundToInt (alert.getHeight() * s), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (s));
    for (auto* real : buttonsOf (alert))
    {
        juce::TextButton button (real->getButtonText());
        button.setLookAndFeel (&lf);
        button.setBounds (real->getBounds());
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (button.getPosition());
        button.paintEntireComponent (g, false);
        button.setLookAndFeel (nullptr);
    }
    return image;
}

void expectDrawnByTheProductsLook (juce::AlertWindow& alert, CaldrixAudioProcessorEditor& editor)
{
    EXPECT_EQ (&alert.getLookAndFeel(), &editor.getLookAndFeel());
    const float s = desktopScaleOf (alert);
    const auto snap = snapshotOf (alert);
    // The box: the product's ground colour where nothing else is drawn.
    EXPECT_EQ (snap.getPixelAt (juce::roundToInt (8 * s), juce::roundToInt (alert.getHeight() / 2 * s)).getARGB(),
               0xff2b3038u);
    // The buttons as the product draws them, not as the stock look does.
    CQ7LookAndFeel product;
    juce::LookAndFeel_V4 stock;
    const auto ours = buttonsDrawnBy (product, alert, s);
    const auto theirs = buttonsDrawnBy (stock, alert, s);
    EXPECT_EQ (buttonsOf (alert).size(), 2u);
    for (auto* button : buttonsOf (alert))
    {
        SCOPED_TRACE (button->getButtonText());
        const auto area = button->getBounds();
        // At 150 % a button may sit half a pixel off the reference's grid: its edges differ.
        EXPECT_LT (mismatch (snap, ours, area, s), 0.08);
        EXPECT_GT (mismatch (snap, theirs, area, s), 0.18);
    }
    // Fields and text in Inter.
    for (auto* child : alert.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
        {
            EXPECT_EQ (field->getFont().getTypefacePtr().get(), CQ7Fonts::getRegularTypeface().get());
        }
    }
    EXPECT_EQ (alert.getLookAndFeel().getAlertWindowMessageFont().getTypefacePtr()->getName(), "Inter");
}

// The Enter value item's place in a menu window.
juce::Component* itemNamed (juce::Component& window, const juce::PopupMenu& menu, const juce::String& text)
{
    int child = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++child)
        if (it.getItem().text == text)
            return window.getChildComponent (child);
    return nullptr;
}

class EditorMenus : public ::testing::Test
{
protected:
    void rightClickOnARackKnob (int percent);
    void saveDialog (int percent);

    // A case that stops half-way leaves no menu or dialog for the next.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        CQ7Test::pumpFor (50);
    }
};
} // namespace

void EditorMenus::rightClickOnARackKnob (int percent)
{
    // Nothing in this process has changed the framework's default look.
    ASSERT_EQ (dynamic_cast<CQ7LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    Rig r;
    auto& p = *r.rig.processor;
    p.getPart (2)->assigned.store (true);
    p.setPartName (2, "Warm Tine EP");
    auto& editor = r.open();
    editor.setUiScalePercent (percent, false);
    HostWindow host (editor);
    CQ7Test::pumpFor (50);
    auto& knob = editor.getRack().getRow (2)->getLevelKnob();

    // The menu the knob offers, held back once to know its items.
    juce::PopupMenu offered;
    CQ7ParamMenu::globalSinkForTests() = [&offered] (const juce::String&, const juce::PopupMenu& m) { offered = m; };
    realClick (knob, knob.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    CQ7ParamMenu::globalSinkForTests() = nullptr;
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (offered); it.next();)
        ++items;
    ASSERT_GT (items, 5);

    // Now shown, as the user sees it.
    realClick (knob, knob.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([] { return openMenuWindow() != nullptr; }, 2000));
    CQ7Test::pumpFor (100);
    auto* window = openMenuWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getNumChildComponents(), items);
    EXPECT_EQ (&window->getLookAndFeel(), &editor.getLookAndFeel());
    const float s = desktopScaleOf (*window);
    EXPECT_NEAR (s, percent / 100.0f, 0.01f);

    const auto snap = snapshotOf (*window);
    const auto options = juce::PopupMenu::Options().withTargetComponent (&knob);
    CQ7LookAndFeel product;
    juce::LookAndFeel_V4 stock;
    const auto ours = menuDrawnBy (product, *window, offered, options, s);
    const auto theirs = menuDrawnBy (stock, *window, offered, options, s);
    int child = 0, rows = 0;
    for (juce::PopupMenu::MenuItemIterator it (offered); it.next(); ++child)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        SCOPED_TRACE (item.text);
        const auto area = window->getChildComponent (child)->getBounds();
        EXPECT_LT (mismatch (snap, ours, area, s), 0.02);
        EXPECT_GT (mismatch (snap, theirs, area, s), 0.08);

        ++rows;
    }
    EXPECT_GE (rows, 5);
    // The whole plate, its rim included.
    EXPECT_LT (mismatch (snap, ours, window->getLocalBounds(), s), 0.02);

    const auto suffix = "@" + juce::String (percent) + ".png";
    EXPECT_GT (CQ7GuiTest::writePng (editorWith (host, *window), "editor-menu" + suffix).getSize(), 0);

    // "Enter value..." chosen with the mouse opens the typed-value window in the same look.
    auto* enter = itemNamed (*window, offered, "Enter value...");
    ASSERT_NE (enter, nullptr);
    auto* menuPeer = window->getPeer();
    ASSERT_NE (menuPeer, nullptr);
    const auto at = inPeer (*enter, enter->getLocalBounds().getCentre());
    CQ7Test::pumpFor (300); // a menu ignores a release right after it opened
    ASSERT_EQ (openMenuWindow(), window);
    displayMouse (*menuPeer, at, {});
    CQ7Test::pumpFor (50);
    realClick (*menuPeer, at, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([] { return modalAlertNamed ("Enter value") != nullptr; }, 2000));
    // The pointer away from the window's buttons, which light up under it.
    displayMouse (*host.getPeer(), { 1200.0f, 700.0f }, {});
    CQ7Test::pumpFor (100);
    auto* valueWindow = modalAlertNamed ("Enter value");
    ASSERT_NE (valueWindow, nullptr);
    EXPECT_NEAR (desktopScaleOf (*valueWindow), percent / 100.0f, 0.01f);
    expectDrawnByTheProductsLook (*valueWindow, editor);
    EXPECT_GT (CQ7GuiTest::writePng (editorWith (host, *valueWindow), "editor-value-dialog" + suffix).getSize(), 0);
    valueWindow->exitModalState (0);
    CQ7Test::pumpFor (50);
}

void EditorMenus::saveDialog (int percent)
{
    Rig r;
    const auto file = r.add ({ "Warm Tine EP", { "Keys", "Soft" } });
    auto& editor = r.open();
    editor.setUiScalePercent (percent, false);
    HostWindow host (editor);
    editor.applyPresetFile (file);
    CQ7Test::pumpFor (50);

    editor.savePresetFlow();
    auto* dialog = editor.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([dialog] { return dialog->isShowing(); }, 2000));
    CQ7Test::pumpFor (100);
    auto* name = dialog->getTextEditor ("name");
    auto* tags = dialog->getTextEditor ("tags");
    ASSERT_NE (name, nullptr);
    ASSERT_NE (tags, nullptr);
    EXPECT_EQ (name->getText(), "Warm Tine EP");
    EXPECT_EQ (tags->getText(), "Keys, Soft");
    EXPECT_EQ (name->getTitle(), "Name");
    EXPECT_EQ (tags->getTitle(), "Tags, comma-separated");
    // Each label is drawn in the strip above its field.
    const float s = desktopScaleOf (*dialog);
    const auto snap = snapshotOf (*dialog);
    for (auto* field : { name, tags })
    {
        SCOPED_TRACE (field->getTitle());
        const auto strip = field->getBounds().withHeight (14).translated (0, -15);
        int ink = 0;
        for (int y = juce::roundToInt (strip.getY() * s); y < juce::roundToInt (strip.getBottom() * s); ++y)
            for (int x = juce::roundToInt (strip.getX() * s); x < juce::roundToInt (strip.getRight() * s); ++x)
                ink += snap.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        EXPECT_GT (ink, 20);
    }
    expectDrawnByTheProductsLook (*dialog, editor);
    const auto suffix = "@" + juce::String (percent) + ".png";
    EXPECT_GT (CQ7GuiTest::writePng (editorWith (host, *dialog), "editor-save-dialog" + suffix).getSize(), 0);

    // Saving under a new name says so.
    name->setText ("Warm Tine EP 2");
    dialog->exitModalState (1);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getSaveDialog() == nullptr; }, 2000));
    EXPECT_TRUE (r.store.userFileFor ("Warm Tine EP 2").existsAsFile());
    auto& banner = editor.getBanner();
    EXPECT_EQ (banner.getLevel(), StatusBanner::Info);
    EXPECT_EQ (banner.getMessage(), "Saved preset \"Warm Tine EP 2\"");
    EXPECT_TRUE (banner.isVisible());
}

TEST_F (EditorMenus, ARightClickOnARackKnobOpensTheMenuAndTheTypedValueWindowInTheProductsLookAt100)
{
    rightClickOnARackKnob (100);
}

TEST_F (EditorMenus, ARightClickOnARackKnobOpensTheMenuAndTheTypedValueWindowInTheProductsLookAt150)
{
    rightClickOnARackKnob (150);
}

TEST_F (EditorMenus, TheSaveDialogIsLabelledFilledDrawnInTheProductsLookAndASaveIsReportedAt100)
{
    saveDialog (100);
}

TEST_F (EditorMenus, TheSaveDialogIsLabelledFilledDrawnInTheProductsLookAndASaveIsReportedAt150)
{
    saveDialog (150);
}

TEST_F (EditorMenus, TheBannersCloseCrossIsReadableAtOneHundredPercent)
{
    Rig r;
    auto& editor = r.open();
    editor.getPresetFlows().saveDialogDismissed (1, juce::String::repeatedString ("x", 400), {});
    auto& banner = editor.getBanner();
    ASSERT_EQ (banner.getLevel(), StatusBanner::Error);
    auto& close = banner.getCloseButton();
    ASSERT_TRUE (close.isVisible());
    EXPECT_EQ (close.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    CQ7Test::pumpFor (50);

    const auto snap = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto area = editor.getLocalArea (&close, close.getLocalBounds());
    // The cross's ink: light pixels inside the button.
    juce::Rectangle<int> ink;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (snap.getPixelAt (x, y).getBrightness() > 0.7f)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    EXPECT_GE (ink.getWidth(), 6);
    EXPECT_GE (ink.getHeight(), 6);
    EXPECT_LE (ink.getWidth(), area.getWidth() - 4);
    const auto picture = snap.getClippedImage (editor.getLocalArea (&banner, banner.getLocalBounds()).expanded (8));
    EXPECT_GT (CQ7GuiTest::writePng (picture.rescaled (picture.getWidth() * 4, picture.getHeight() * 4,
                                                       juce::Graphics::lowResamplingQuality),
                                     "editor-banner-close@100-x4.png")
                   .getSize(),
               0);
}

TEST_F (EditorMenus, ClosingTheEditorWithItsMenuOpenLeavesNoMenuBehind)
{
    Rig r;
    auto& editor = r.open();
    auto& knob = editor.getRack().getRow (0)->getLevelKnob();
    realClick (knob, knob.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([] { return openMenuWindow() != nullptr; }, 2000));
    const juce::Component::SafePointer<juce::Component> menu (openMenuWindow());
    EXPECT_EQ (&menu->getLookAndFeel(), &editor.getLookAndFeel());

    r.rig.close (r.editor);
    // Its items act on the processor, which the host may delete next: nothing can be chosen from
    // here on, and the window goes.
    EXPECT_EQ (openMenuWindow(), nullptr);
    if (menu != nullptr)
    {
        EXPECT_FALSE (menu->isVisible());
        EXPECT_EQ (&menu->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    }
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&menu] { return menu == nullptr; }, 2000));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
