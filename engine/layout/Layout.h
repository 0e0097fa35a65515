// Layout: one screen described in an XML file (layout_*.xml), shown by a game state in one of its
// five slots.
//
// A layout holds items (what can be drawn), animations (scene states; "main" is shown first) whose
// animation items animate the items by key frames in conditional sections, and up to 256 named
// variables. Game code never draws a screen itself: it loads a layout, writes variables, and reads
// the variables that the layout's events and keys write back (a pressed button writes a number).
//
// The class is split by concern: Layout.cpp (lifecycle and the variable store), LayoutFromXML.cpp
// (the loader), LayoutAnimation.cpp (sections, keys, easings, events), LayoutAssign.cpp (the
// assignment language), LayoutDraw.cpp (drawing) and LayoutInput.cpp (pointers, focus, editing).
#pragma once

#include <stdint.h>

#include "engine/core/Array.h"
#include "engine/core/Closure.h"
#include "engine/core/StringDyn.h"
#include "engine/layout/LayoutModel.h"
#include "engine/layout/LayoutOnline.h"

class SoundManager;
class MusicManager;
class Leaderboards;
class Input;
class Texture2D;
class LayoutFromXML;

typedef Closure_2<Layout_Object*, const StringDyn&> Layout_Callback;
// Asked with a game callback's resolved text: a number that changes whenever what that callback
// draws changes (a version or a digest of the game's content).
typedef Closure_1R<const StringDyn&, uint64_t> Layout_ContentQuery;

class Layout {
public:
    enum { MaxVariables = 256 };
    // Upper bound of the objects (items, animations, animation items, sections, keys) one file
    // can make: a hostile file cannot use unbounded memory. Real pages use a few hundred.
    enum { MaxObjects = 20000 };

    Layout(SoundManager* sound, MusicManager* music, Leaderboards* leaderboards);
    virtual ~Layout();

    // Reads a layout file: a name is looked up in the resource folder, an absolute path is used
    // as given. False (the layout left empty) when the file cannot be read or is refused.
    bool Load(const char* fileName);
    // Reads a layout from text (what Load does after reading and unpacking the file). A text that
    // makes more than MaxObjects objects is refused whole: false, the layout left empty and the
    // reason on standard error.
    bool LoadFromText(const char* text);
    // A fresh layout read again from the same file, carrying over the variables, global alpha,
    // rotation angle, callback and current animation; this layout is destroyed then. Returns this
    // layout unchanged when it has no file or the file cannot be read.
    Layout* Reload();
    const StringDyn& FileName() const { return m_fileName; }

    // Once per layout: marks it started and holding resources, looks every item's image, font or
    // model up, and resets every animation.
    void Start();
    bool IsStarted() const { return m_started; }
    void ReleaseResources();
    void AcquireResources();
    bool HoldsResources() const { return m_holdsResources; }

    // Selects the animation shown from the next update on (the first one when the name is not
    // found). Returns whether an animation of that name exists.
    bool GotoAnimation(const char* name);
    bool GotoAnimation(uint32_t nameHash);
    // As GotoAnimation, but an animation that is already shown starts over as well (a transition
    // layout played again). The variable "finished" is cleared.
    bool Restart(const char* name);
    bool HasAnimation() const { return m_current != nullptr || m_pending != nullptr; }
    Layout_Animation* CurrentAnimation() const { return m_current; }
    void ResetClock() { m_clock = 0.0f; }
    float Clock() const { return m_clock; }

    // Advances the layout by a time step in seconds; input may be null (no input this frame).
    void Update(float step, Input* input);
    // Draws the current animation; false when there is none.
    bool Draw();

    // A digest of everything Draw reads: the current animation and whether its delay is over, the
    // global alpha, spin and view, each item's current values, resolved texts and image names, the
    // resources bound, focus and cursor, the edited field and its caret's blink phase, and the game
    // content behind callbacks. Equal digests mean Draw would put the same pixels on the screen.
    // (It computes the view as Draw does.)
    uint64_t DrawSignature();
    // Whether Draw would now show something other than at its last call; true before the first.
    // A layout that is not drawn keeps its side effects (volume, layout alpha and spin channels) as
    // they were at its last draw: they change only with values that make it draw again.
    bool NeedsDraw();
    // Items with a game callback draw game content the layout cannot see: with a query set, its
    // answer for each callback joins the digest; without one, such a layout always needs drawing.
    void SetContentQuery(const Layout_ContentQuery& query) { m_contentQuery = query; }

    void SetGlobalAlpha(float alpha) { m_globalAlpha = alpha; }
    float GetGlobalAlpha() const { return m_globalAlpha; }
    void SetFit(bool fit) { m_fit = fit; }
    bool IsFit() const { return m_fit; }
    float LastStep() const { return m_lastStep; }
    float GetAngle() const { return m_angle; }
    void SetCallback(const Layout_Callback& callback) { m_callback = callback; }
    // The leaderboards' answers for the online and registration conditions; null: the shared
    // answer set by Layout_SetOnlineStatus (offline and unregistered until then).
    void SetOnlineStatus(Layout_OnlineStatus* status) { m_online = status; }

    // The variable store: at most 256 variables kept sorted by name hash. Reading or writing a
    // missing variable creates it (empty); when the store is full a shared empty value is
    // returned and nothing is stored.
    StringDyn& GetVariable(const char* name);
    StringDyn& VariableByHash(uint32_t hash);
    // The assignment language (see LayoutAssign.cpp); with define, the initial value follows.
    void SetVariable(const char* name, const char* text, bool define = false);
    void SetVariable(uint32_t hash, const char* text, bool define);
    void SetVariableInt(const char* name, int value);
    void SetVariableFloat(const char* name, float value);
    bool HasVariable(const char* name) const;
    void ClearVariables();
    void CopyVariablesFrom(const Layout& other);
    uint32_t VariableCount() const { return m_variableCount; }
    const Layout_Variable& VariableAt(uint32_t i) const { return m_variables[i]; }

    SoundManager* GetSoundManager() const { return m_sound; }
    MusicManager* GetMusicManager() const { return m_music; }
    Leaderboards* GetLeaderboards() const { return m_leaderboards; }

    // Looked up by name hash (linear, file order); null when absent.
    Layout_Item* FindItem(uint32_t name) const;
    Layout_Animation* FindAnimation(uint32_t name) const;
    Layout_AnimationItem* FindAnimationItem(uint32_t name) const;  // in the current animation
    uint32_t ItemCount() const { return m_items.Count(); }
    Layout_Item* ItemAt(uint32_t i) const { return static_cast<Layout_Item*>(m_items.GetChecked(i)); }
    uint32_t AnimationCount() const { return m_animations.Count(); }

    // Fires the events of one kind on an animation item; true when it has any of that kind.
    bool Raise(Layout_AnimationItem* item, int kind);
    // 0 missed (or not hittable), 1 hit a clickable item, -1 hit an item that is not clickable;
    // rect receives the hit rectangle (x0, y0, x1, y1) when given.
    int HitTest(const Layout_AnimationItem* item, float x, float y, float* rect = nullptr) const;
    // The view rectangle of the last update or draw (x0, y0, x1, y1).
    const float* View() const { return m_view; }
    // Also takes the screen pixels a layout unit covers, which fonts are rasterised for.
    void ComputeView();
    float EasedProgress() const { return m_eased; }
    const float* DeclaredArea() const { return m_area; }
    // The file's background colour (r, g, b, a), for whoever clears the screen under the layout.
    const float* BackgroundColour() const { return m_background; }
    Layout_AnimationItem* EditedItem() const;
    // The item with the keyboard focus in the current animation, or null.
    Layout_AnimationItem* FocusedItem() const;
    // Gives the focus to the current animation's first text field and starts editing it (a page
    // that exists to type into). False when there is no such field.
    bool EditFirstField();
    // A menu page (<menufocus/>) opens with the focus on the control of this name (a name hash)
    // at its next update instead of its usual first control, when the control is there and shown
    // then. The request is used once; 0 cancels it.
    void SetOpeningFocus(uint32_t name) { m_openingFocus = name; }

private:
    // The view rectangle alone: the area, fitted to the viewport's shape when the layout asks.
    void FitView();
    friend class LayoutFromXML;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    Layout_Variable* FindVariable(uint32_t hash, bool create);
    void Empty();
    // Empty, and every item, animation and object of the file gone.
    void DropContent();
    void LookUpResources(Layout_Item* item);
    void ResetAnimation(Layout_Animation* animation);
    void ResetAnimationItem(Layout_AnimationItem* ai);
    void ResetSections(Layout_If_Sections& list);
    void ReinitSection(Layout_If* section);
    void StartBlend(Layout_If* section, const Layout_Values& from);
    bool TestSection(const Layout_If* section);
    void ChooseSection(Layout_If_Sections& list, float a, float s, int depth);
    void UpdateSection(Layout_If* section, float a, float s, int depth);
    void RunAssignments(Layout_Key* key);
    void EnterKey(Layout_AnimationItem* ai, Layout_Key* key);
    void UpdateAnimation(Layout_Animation* animation, float clock, float step, Input* input);
    void ComputeScreenPosition(Layout_AnimationItem* ai);
    void PlaceFollowers(Layout_Animation* animation);
    void CallGame(Layout_Object* object, const StringDyn& text);
    void PlaySound(uint32_t sound);
    void ResolveText(const StringDyn& text, StringDyn& out);
    void ApplyAssignment(Layout_Variable& variable, const char* text);
    bool Evaluate(const char* operand, StringDyn& scratch, const char*& out);
    bool IsOnline();

    // Drawing (LayoutDraw.cpp).
    void DrawAnimationItem(Layout_AnimationItem* ai);
    void DrawItem(Layout_Item* item, Layout_Item* parent);
    void DrawGeometry(Layout_Item* item, bool premultiplied, bool textured);
    void DrawText(Layout_Item* item, bool edited);
    void DrawSweep(Layout_Item* item, const float colour[4], float px, float py, float k, float sx, float sy,
                   const float uv[4], bool textured);
    void SetBlend(uint32_t mode, bool premultiplied);

    // Input (LayoutInput.cpp).
    void HandleInput(Layout_Animation* animation, Input* input);
    void Activate(Layout_Animation* animation, Layout_AnimationItem* ai);
    bool Shortcut(Layout_Animation* animation, uint32_t name);
    void MoveFocus(Layout_Animation* animation, float direction);
    void CycleFocus(Layout_Animation* animation, int step, bool fromStart);
    // Menu pages (<menufocus/>): the controls a player moves between, the focus a page opens
    // with, and the next control in reading order (rows top to bottom, left to right in a row),
    // wrapping at either end.
    bool IsMenuControl(const Layout_AnimationItem* ai) const;
    void FocusFirstControl(Layout_Animation* animation);
    Layout_AnimationItem* NextInReadingOrder(Layout_Animation* animation, Layout_AnimationItem* from, int step) const;
    void GiveFocus(Layout_Animation* animation, Layout_AnimationItem* ai);
    // A menu page's focus follows the mouse moving over its controls (not a press).
    void FocusUnderMouse(Layout_Animation* animation, Input* input);
    void StartEditing(Layout_Animation* animation, Layout_AnimationItem* ai);
    void StopEditing(Layout_Animation* animation);
    void EditStep(Layout_Animation* animation);
    StringDyn* EditTarget(Layout_AnimationItem* ai);
    // Whether a typed character waits for this layout's edited field (Draw takes it in).
    bool TypedCharacterPending(const Layout_Animation* animation) const;
    bool Visible(const Layout_AnimationItem* ai) const;

    SoundManager* m_sound;
    MusicManager* m_music;
    Leaderboards* m_leaderboards;
    Layout_OnlineStatus* m_online = nullptr;
    StringDyn m_fileName;

    float m_clock = 0.0f;
    float m_globalAlpha = 1.0f;
    Layout_Animation* m_current = nullptr;
    Layout_Animation* m_pending = nullptr;
    Array<Layout_Object*, DeletePolicy_Delete> m_items;
    Array<Layout_Object*, DeletePolicy_Delete> m_animations;
    Array<Array<Layout_Item*>*, DeletePolicy_Delete> m_childLists;
    uint32_t m_objects = 0;

    float m_area[4] = {0, 0, 480, 320};
    float m_view[4] = {0, 0, 480, 320};
    float m_pixelsPerUnit = 0.0f;  // 0 while the viewport is unknown
    int m_viewport[2] = {0, 0};
    bool m_fit = false;
    // With fit: the narrowest width of the area kept in view (0: no limit). A display narrower
    // than that shows more above and below the area instead of cutting its sides further.
    float m_fitWidth = 0.0f;
    float m_spinCentre[2] = {0, 0};
    float m_angle = 0.0f;
    float m_background[4] = {0, 0, 0, 1};

    bool m_waitForRelease = true;
    bool m_releaseSeen = false;
    bool m_passKeys = false;
    // A menu page: focus on its first control from the first update, up and down in reading
    // order, and m_focusSound (a sound name hash, 0 none) on every move of the focus or change
    // of the focused control's value by the arrows.
    bool m_menuFocus = false;
    uint32_t m_focusSound = 0;
    uint32_t m_openingFocus = 0;
    unsigned m_hoverSeen = 0;  // the input's mouse moves counted when the layout last looked
    float m_eased = 0.0f;
    float m_lastStep = 0.0f;
    float m_timeScale = 1.0f;
    Layout_AnimationItem* m_sender = nullptr;
    StringDyn m_callbackText;
    Layout_Callback m_callback;
    Layout_ContentQuery m_contentQuery;
    uint64_t m_drawnSignature = 0;
    bool m_drawnOnce = false;
    Array<Texture2D*, DeletePolicy_Release> m_preloaded;
    bool m_started = false;
    bool m_holdsResources = false;
    bool m_focusChanged = false;

    Layout_Variable* m_variables;
    uint32_t m_variableCount = 0;
    uint32_t m_lastFound = 0;
    StringDyn m_scratch, m_scratch2;
};

// Typed characters for the edited text field: one edited item in the whole program at a time.
// The main window hands over each typed character; only the last one since the previous frame is
// kept. Codes: 8 backspace, 13 or 10 ends editing, 32 and up are characters (8-bit).
void Layout_TypeCharacter(unsigned int code);
// SDL text input is UTF-8: code points 32-255 become their 8-bit codes, others are ignored.
void Layout_TypeUTF8(const char* text);
// Makes an 8-bit layout text readable by the fonts (UTF-8): a text that is not well-formed UTF-8
// is taken as Latin-1 (one byte per character, as typed into fields) and converted in place.
void Layout_TextForFont(StringDyn& text);
// Whether an edit field wants characters (the main window may switch SDL text input on).
bool Layout_TextInputWanted();
