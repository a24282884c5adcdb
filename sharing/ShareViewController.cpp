/*
 * Runs the compose screen for posting to a share network. Under a styled bar it lays out a text
 * view, an album row and a function bar, keeps the draft and caret in the client, and sends a GIF
 * or a Qzone topic through PXShareBaseClient with progress shown in a PXProgressView. The screen
 * is the delegate of the client (share, login, user info, upload), the text view, the pickers and
 * the progress view; becomeClientDelegate registers it with the client again after pickers close
 * and before sending. setShareClientType has to run before viewDidLoad, because its client decides
 * the function bar, the title, the album row and the login flow on appear. The caret is kept in
 * two places: m_currentTextViewCursor for the draft, and NSUserDefaults under kCursorKey for
 * inserting snippets.
 */
#include "sharing/ShareViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/PXBaseParameter.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/PXSkin.h"
#include "sharing/ShareLoginViewController.h"
#include "sharing/ShareScreenStyle.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMargin = 8;
constexpr double kTextTop = ShareScreenStyle::kBarHeight + 6;
constexpr double kFunctionButtonSide = 44;
constexpr double kTextFontSize = 15;
constexpr const char* kOverLimitTitleKey = "GUI_TEXT_SHARE_TO_SINA_ERROR";
constexpr const char* kOverLimitMessageKey = "GUI_TEXT_SHARE_TO_SINA_140";
constexpr const char* kOkKey = "GUI_TEXT_OK";
constexpr const char* kProcessingKey = "GUI_TEXT_ALL_PROCESS";
constexpr const char* kLoginFailedTitle = "提示";
constexpr const char* kAlbumTitle = "相册：";

size_t utf16Length(const std::string& text) {
    // Lengths are counted in UTF-16 units, the units NSRange selections use. An emoji of 4 UTF-8
    // bytes counts 2.
    return UITextInputBuffer::toUtf16(text).size();
}

} // namespace

ShareViewController::ShareViewController()
    : ShareComposeScreen("ShareViewController") { }

ShareViewController::~ShareViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // A pending expiry or user-info delay is cancelled so it cannot fire after the screen is gone.
    if (m_delayTimer) m_delayTimer->cancel();
    // An untouched default topic is no draft of the user's.
    if (m_baseClient && m_baseClient->lastDraft() == m_baseClient->defaultTopic())
        m_baseClient->removeDraftAndCursor();
    // The progress view is detached so it no longer calls back into this screen.
    if (m_progressView) m_progressView->setDelegate({});
}

void ShareViewController::registerWithShareFacade() {
    // The façade then builds a fresh compose screen, or a fresh login screen wired to the given
    // delegate, each time it asks.
    PXShareDataSourceManager::setComposeScreenFactory([] { return std::make_shared<ShareViewController>(); });
    PXShareDataSourceManager::setLoginScreenFactory(
        [](std::shared_ptr<PXShareBaseClient> client,
            std::weak_ptr<ShareLoginViewControllerDelegate> delegate) {
            auto login = ShareLoginViewController::initWithShareClient(std::move(client));
            login->setDelegate(std::move(delegate));
            return std::static_pointer_cast<UIViewController>(login);
        });
}

void ShareViewController::setGifImage(std::vector<uint8_t> data) {
    // Empty data clears the GIF, so send takes the Tencent path or the failure path instead of
    // posting an empty picture.
    if (data.empty())
        m_gifImage.reset();
    else
        m_gifImage = std::move(data);
}

void ShareViewController::setShareClientType(int type) {
    m_shareClientType = type;
    m_baseClient = PXShareBaseClient::clientFromType(type);
    // An unknown type leaves m_baseClient null, and most methods below then return early.
    if (!m_baseClient) return;
    m_baseClient->setActOn(0);
    becomeClientDelegate();
}

void ShareViewController::becomeClientDelegate() {
    // The aliasing shared_ptr shares ownership with self() but points at the delegate interface.
    // While the client holds it, the screen stays alive.
    if (m_baseClient) m_baseClient->setDelegate(std::shared_ptr<PXShareBaseClientDelegate>(self(), this));
}

std::string ShareViewController::remainingText(int count) {
    char text[16];
    // The remaining count is right-aligned in at least 5 characters, and 16 bytes fit any int. For
    // example, a limit of 140 with 12 counted gives "  128", and going over the limit gives a
    // negative number.
    std::snprintf(text, sizeof text, "%5d", kMaxTextCount - count);
    return text;
}

std::string ShareViewController::insertAt(
    const std::string& text, size_t location, const std::string& snippet) {
    std::u16string units = UITextInputBuffer::toUtf16(text);
    // A location past the end clamps to the end, so the snippet is appended. Positions are UTF-16
    // units, and the result is converted back to UTF-8.
    location = std::min(location, units.size());
    units.insert(location, UITextInputBuffer::toUtf16(snippet));
    return UITextInputBuffer::toUtf8(units);
}

int ShareViewController::textCount() const {
    if (!m_baseClient || !m_textView) return 0;
    // The client's calculateTextNumber does the counting, so the limit check follows the client's
    // rule rather than the plain character count.
    return m_baseClient->calculateTextNumber(m_textView->text());
}

// Layout.

void ShareViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double width = screen.size.width;
    const double height = screen.size.height;
    auto root = UIView::create(screen);
    root->setBackgroundColor(ShareScreenStyle::cloud());
    ShareScreenStyle::addBackground(*root);

    // Subviews are added back to front. The pattern goes behind everything, and the bar is added
    // last so it covers the other views.
    m_navigationBarView = ShareScreenStyle::makeBar(width);
    std::weak_ptr<ShareViewController> weak = self();
    m_backButton = PXSkin::barButtonItemTitle(ShareScreenStyle::kBackTitle, [weak](UIControl&, UIEvent*) {
        if (auto screen = weak.lock()) screen->back();
    });
    m_backButton->setCenter(
        CGPointMake(kMargin + m_backButton->bounds().size.width / 2, ShareScreenStyle::kBarHeight / 2));
    m_shareButton = PXSkin::barButtonItemTitle(kSendTitle, [weak](UIControl&, UIEvent*) {
        if (auto screen = weak.lock()) screen->send();
    });
    m_shareButton->setCenter(CGPointMake(
        width - kMargin - m_shareButton->bounds().size.width / 2, ShareScreenStyle::kBarHeight / 2));
    // Exclusive touch stops a send tap from landing together with another touch in the window.
    m_shareButton->setExclusiveTouch(true);
    m_navigationBarView->addSubview(m_backButton);
    m_navigationBarView->addSubview(m_shareButton);

    // kTextHeightOffset leaves room for the album row and the function bar. layoutForKeyboard
    // recomputes this height in viewDidLoad and on every keyboard change.
    const double textHeight = height - kTextHeightOffset;
    m_textView = std::make_shared<UITextView>(CGRectMake(kMargin, kTextTop, width - 2 * kMargin, textHeight));
    m_textView->setFont(UIFont::systemFontOfSize(kTextFontSize));
    m_textView->setTextColor(ShareScreenStyle::ink());
    m_textView->setBackgroundColor(UIColor::whiteColor());
    m_textView->layer()->setCornerRadius(10);
    m_textView->setDelegate(
        std::shared_ptr<UITextViewDelegate>(self(), static_cast<UITextViewDelegate*>(this)));
    root->addSubview(m_textView);

    m_placeHolderLabel
        = UILabel::create(CGRectMake(kMargin + 6, kTextTop + 10, width - 2 * kMargin - 12, 20));
    m_placeHolderLabel->setText(kPlaceholder);
    m_placeHolderLabel->setTextColor(UIColor::lightGrayColor());
    m_placeHolderLabel->setBackgroundColor(UIColor::clearColor());
    m_placeHolderLabel->setFont(UIFont::systemFontOfSize(kTextFontSize));
    m_placeHolderLabel->setUserInteractionEnabled(false);
    // The placeholder starts hidden. updatePlaceholder shows it only for empty text while the
    // client supports albums.
    m_placeHolderLabel->setHidden(true);
    root->addSubview(m_placeHolderLabel);

    // The album row starts right at the text view's bottom edge.
    buildAlbumRow(width, kTextTop + textHeight);
    root->addSubview(m_functionAlbumsView);
    buildFunctionBar(width, height - kBarTopOffset);
    root->addSubview(m_functionContainerView);
    root->addSubview(m_navigationBarView);
    setView(root);
}

void ShareViewController::buildAlbumRow(double width, double top) {
    m_functionAlbumsView = UIView::create(CGRectMake(kMargin, top, width - 2 * kMargin, kAlbumRowHeight));
    m_functionAlbumsView->setBackgroundColor(UIColor::clearColor());
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(m_functionAlbumsView->bounds());
    std::weak_ptr<ShareViewController> weak = self();
    button->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->getAlbums();
        },
        UIControlEventTouchUpInside);
    m_functionAlbumsView->addSubview(button);
    m_albumNameLabel = UILabel::create(CGRectMake(6, 8, width - 2 * kMargin - 12, kAlbumRowHeight - 16));
    m_albumNameLabel->setTextColor(ShareScreenStyle::ink());
    m_albumNameLabel->setBackgroundColor(UIColor::clearColor());
    m_albumNameLabel->setFont(UIFont::systemFontOfSize(14));
    m_albumNameLabel->setUserInteractionEnabled(false);
    m_functionAlbumsView->addSubview(m_albumNameLabel);
}

void ShareViewController::buildFunctionBar(double width, double top) {
    m_functionContainerView = UIView::create(CGRectMake(0, top, width, kFunctionBarHeight));
    m_functionContainerView->setBackgroundColor(UIColor::clearColor());
    struct Function {
        int tag;
        const char* image;
        // Pointers to member functions, called on the locked screen when a button fires.
        void (ShareViewController::*action)();
    };
    const Function functions[] = {{kMentionTag, "btn_share_at", &ShareViewController::searchFollowers},
        {kTopicTag, "btn_share_topic", &ShareViewController::addTopic},
        {kFaceTag, "btn_share_face", &ShareViewController::addFace},
        {kLocationTag, "btn_share_location", &ShareViewController::shareLocation}};
    std::weak_ptr<ShareViewController> weak = self();
    double x = kMargin;
    for (const auto& function : functions) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(x, 2, kFunctionButtonSide, kFunctionButtonSide));
        button->setImage(UIImage::imageNamed(function.image), UIControlStateNormal);
        button->setTag(function.tag);
        button->addTarget(
            this,
            [weak, action = function.action](UIControl&, UIEvent*) {
                if (auto screen = weak.lock()) ((*screen).*action)();
            },
            UIControlEventTouchUpInside);
        m_functionContainerView->addSubview(button);
        x += kFunctionButtonSide + 4;
    }
    // The location button is the fourth: x = 8 + 3 × 48 = 152. Its badge sits at (182, 0) and the
    // spinner is centred at (174, 24).
    const double locationX = kMargin + 3 * (kFunctionButtonSide + 4);
    m_locationImage = UIImageView::createWithImage(UIImage::imageNamed("icon_share_location_on"));
    m_locationImage->setFrame(CGRectMake(locationX + kFunctionButtonSide - 14, 0, 16, 16));
    m_locationImage->setHidden(true);
    m_functionContainerView->addSubview(m_locationImage);
    m_locationActivity = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
    m_locationActivity->setCenter(
        CGPointMake(locationX + kFunctionButtonSide / 2, 2 + kFunctionButtonSide / 2));
    m_locationActivity->setHidden(true);
    m_functionContainerView->addSubview(m_locationActivity);
    // Right-aligned, with its right edge at the margin from the screen's edge.
    m_textCountLabel = UILabel::create(CGRectMake(width - 70 - kMargin, 12, 70, 24));
    m_textCountLabel->setTextAlignment(UITextAlignment::Right);
    m_textCountLabel->setTextColor(ShareScreenStyle::ink());
    m_textCountLabel->setBackgroundColor(UIColor::clearColor());
    m_textCountLabel->setFont(UIFont::boldSystemFontOfSize(15));
    m_functionContainerView->addSubview(m_textCountLabel);
}

void ShareViewController::functionLayoutWith(int type) {
    // Mentions, topics, emoticons and the location are Sina Weibo's only.
    const bool hidden = type != kShareClientTypeSina;
    for (int tag : {kMentionTag, kTopicTag, kFaceTag, kLocationTag})
        if (auto button = m_functionContainerView->viewWithTag(tag)) button->setHidden(hidden);
}

void ShareViewController::layoutForKeyboard(double keyboardHeight, bool hiding) {
    const double height = view()->bounds().size.height;
    // A hide, or a keyboard of kKeyboardHeight, uses the usual offsets. Any other keyboard height
    // uses the tall-keyboard offsets.
    const bool usual = hiding || keyboardHeight == kKeyboardHeight;
    double textHeight = height - (usual ? kTextHeightOffset : kTallKeyboardTextHeightOffset);
    const bool albums = m_baseClient && m_baseClient->enableGetAlbums();
    // Without albums the row's space goes to the text view. viewDidLoad hides the row in that
    // case.
    if (!albums) textHeight += kAlbumRowHeight;
    const double barTop = height - (usual ? kBarTopOffset : kTallKeyboardBarTopOffset);
    std::weak_ptr<ShareViewController> weak = self();
    // Heights are computed before the block runs, so the animation only sets frames. The album row
    // follows the text view's new bottom edge.
    UIView::animateWithDuration(kLayoutDuration, [weak, textHeight, barTop] {
        auto screen = weak.lock();
        if (!screen || !screen->m_textView) return;
        CGRect bar = screen->m_functionContainerView->frame();
        bar.origin.y = barTop;
        screen->m_functionContainerView->setFrame(bar);
        CGRect text = screen->m_textView->frame();
        text.size.height = textHeight;
        screen->m_textView->setFrame(text);
        CGRect row = screen->m_functionAlbumsView->frame();
        row.origin.y = CGRectGetMaxY(text);
        screen->m_functionAlbumsView->setFrame(row);
    });
}

// Life.

void ShareViewController::viewDidLoad() {
    // An origin set before loading wins. Otherwise the nearest screen in the navigation stack that
    // is a ShareOriginSource gives it.
    if (!m_shareOrigin) m_shareOrigin = originFromOpener();
    const ShareOrigin origin = shareOrigin();
    m_isSticker = origin == ShareOrigin::Sticker || origin == ShareOrigin::AlbumStickers;
    m_isComic = origin == ShareOrigin::Comic || origin == ShareOrigin::AlbumComics;
    functionLayoutWith(m_shareClientType);
    // Only the 130 by 40 size of this frame matters, because the button is re-centred on the bar
    // below.
    m_titleButton = ShareScreenStyle::makeTitleButton(CGRectMake(70, 2, 130, 40));
    if (m_baseClient) {
        auto logo = UIImage::imageNamed(m_baseClient->logoImageName());
        ShareScreenStyle::setTitleLogo(*m_titleButton, logo);
        if (!m_baseClient->userName().empty())
            m_titleButton->setTitle(m_baseClient->userName(), UIControlStateNormal);
    }
    m_titleButton->setCenter(CGPointMake(
        m_navigationBarView->bounds().size.width / 2, m_navigationBarView->bounds().size.height / 2));
    m_navigationBarView->addSubview(m_titleButton);
    // The album row is hidden when there is no client or the client has no albums.
    m_functionAlbumsView->setHidden(!m_baseClient || !m_baseClient->enableGetAlbums());

    m_progressView = PXProgressView::initWithTitle(std::string(), PXProgressView::kStyleBar);
    m_progressView->setButtonImage(UIImage::imageNamed("pop_btn_a.png"), UIControlStateNormal);
    m_progressView->setButtonImage(UIImage::imageNamed("pop_btn_b.png"), UIControlStateHighlighted);
    m_progressView->setBackgroundImage(UIImage::imageNamed("pop_bg.png"));
    m_progressView->setProgressImage(UIImage::imageNamed("pop_drag_bg.png"));
    m_progressView->setTrackImage(UIImage::imageNamed("pop_drag.png"));
    m_progressView->setDisplayGrayView(true);
    m_progressView->setDelegate(std::shared_ptr<PXProgressViewDelegate>(self(), this));
    m_progressView->setUploadCount(1);
    layoutForKeyboard(kKeyboardHeight, false);
    // The draft is read into memory here and put in the text view in viewWillAppear.
    loadDraft();
}

ShareOrigin ShareViewController::originFromOpener() const {
    auto navigation = navigationController();
    if (!navigation) return ShareOrigin::None;
    const auto stack = navigation->viewControllers();
    // The stack is walked from the top down, so the nearest opener wins. A stack without a source
    // gives None.
    for (auto screen = stack.rbegin(); screen != stack.rend(); ++screen)
        if (auto* source = dynamic_cast<const ShareOriginSource*>(screen->get()))
            return source->shareOrigin();
    return ShareOrigin::None;
}

void ShareViewController::loadDraft() {
    if (!m_baseClient) return;
    // After a view unload the in-memory text and caret are kept, not read from the client again.
    // They are written to the client only while topic saving is on.
    if (m_isReloadView) {
        if (m_isNeedToSaveTopicText)
            m_baseClient->saveDraft(
                m_currentTextViewDraft, {m_currentTextViewCursor.location, m_currentTextViewCursor.length});
        return;
    }
    // A campaign's topic is written before: the caret starts in front of it.
    if (m_topicText) {
        m_currentTextViewDraft = *m_topicText;
        m_currentTextViewCursor = NSMakeRange(0, 0);
        // The caret starts at 0, in front of the campaign's topic.
        if (m_isNeedToSaveTopicText) m_baseClient->saveDraft(m_currentTextViewDraft, {0, 0});
        return;
    }
    // The stored draft's cursor; none kept (an untouched default topic) reads as the start.
    m_currentTextViewDraft = m_baseClient->lastDraft();
    const NSRange cursor = m_baseClient->lastCursor();
    m_currentTextViewCursor = NSMakeRange(cursor.location, cursor.length);
}

void ShareViewController::viewWillAppear(bool) {
    observeNotifications();
    m_textView->setText(m_currentTextViewDraft);
    const size_t length = utf16Length(m_currentTextViewDraft);
    NSRange cursor = m_currentTextViewCursor;
    // For example, with a draft 5 units long, a stored {8,3} becomes {5,0} and {3,4} becomes
    // {3,2}. Location is at most length, so the subtraction cannot underflow.
    cursor.location = std::min(cursor.location, length);
    cursor.length = std::min(cursor.length, length - cursor.location);
    // Set quietly so the restored caret is not written to the defaults as a move the user made.
    setSelectionQuietly(cursor);
    updateCount();
    updatePlaceholder();
    if (m_baseClient && m_baseClient->enableGetAlbums() && !m_baseClient->albumName().empty())
        m_albumNameLabel->setText(kAlbumTitle + m_baseClient->albumName());
    if (m_baseClient && !m_baseClient->userName().empty())
        m_titleButton->setTitle(m_baseClient->userName(), UIControlStateNormal);
    m_textView->becomeFirstResponder();
}

void ShareViewController::viewDidAppear(bool) {
    if (!m_baseClient) return;
    // Once authorized, a later appear without authorization pops the screen instead of opening
    // login again.
    if (m_baseClient->isAuthorized()) {
        m_hasLoginOpenedOneTime = true;
        return;
    }
    // Login was already opened once and did not authorize, so the screen goes back.
    if (m_hasLoginOpenedOneTime) {
        popScreen();
        return;
    }
    launchTheAccreditation();
}

void ShareViewController::viewWillDisappear(bool) {
    // The draft is saved while the text view still holds the user's text and caret, before focus
    // and observers go.
    saveKeptDraft();
    m_textView->resignFirstResponder();
    stopObserving();
}

void ShareViewController::viewDidUnload() {
    // Makes the next loadDraft keep the in-memory draft instead of reading the client's.
    m_isReloadView = true;
    if (m_progressView) {
        m_progressView->setDelegate({});
        m_progressView->close();
    }
    m_progressView.reset();
    m_faceView.reset();
    m_titleButton.reset();
    m_textView.reset();
    m_textCountLabel.reset();
    m_placeHolderLabel.reset();
    m_albumNameLabel.reset();
    m_functionContainerView.reset();
    m_functionAlbumsView.reset();
    m_locationImage.reset();
    m_locationActivity.reset();
    m_navigationBarView.reset();
    m_backButton.reset();
    m_shareButton.reset();
}

void ShareViewController::observeNotifications() {
    // viewWillAppear runs on every appear, so this guard keeps each notice from being registered
    // twice.
    if (m_observing) return;
    m_observing = true;
    auto& center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<ShareViewController> weak = self();
    center.addObserver(this, UIKeyboardWillShowNotification, nullptr, [weak](const NSNotification& note) {
        auto screen = weak.lock();
        if (!screen) return;
        const CGRect frame = UIKeyboardFrameFromUserInfo(note.userInfo, UIKeyboardFrameEndUserInfoKey);
        screen->layoutForKeyboard(frame.size.height, false);
    });
    center.addObserver(this, UIKeyboardWillHideNotification, nullptr, [weak](const NSNotification&) {
        if (auto screen = weak.lock()) screen->layoutForKeyboard(kKeyboardHeight, true);
    });
    center.addObserver(
        this, UIApplicationWillResignActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto screen = weak.lock()) screen->saveKeptDraft();
        });
    center.addObserver(
        this, UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
            auto screen = weak.lock();
            // Checked only once a login has been opened, so an activation before any login does
            // nothing.
            if (!screen || !screen->m_baseClient || !screen->m_hasLoginOpenedOneTime) return;
            // Back from the QQ app without a login: nothing to post with.
            auto* tencent = dynamic_cast<PXShareToTencentClient*>(screen->m_baseClient.get());
            if (tencent && !tencent->isOauthInfoExist()) screen->popScreen();
        });
}

void ShareViewController::stopObserving() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
}

// Text.

void ShareViewController::keepTextAndSelection() {
    if (!m_textView) return;
    m_currentTextViewDraft = m_textView->text();
    m_currentTextViewCursor = m_textView->selectedRange();
}

void ShareViewController::saveKeptDraft() {
    keepTextAndSelection();
    // Saving is off after a successful post, so the posted text is not stored as a draft again.
    if (m_isNeedToSaveTopicText && m_baseClient)
        m_baseClient->saveDraft(
            m_currentTextViewDraft, {m_currentTextViewCursor.location, m_currentTextViewCursor.length});
}

void ShareViewController::updateCount() {
    m_textCountLabel->setText(remainingText(textCount()));
    m_textCountLabel->setTextColor(
        textCount() > kMaxTextCount ? Palette::errorRed() : ShareScreenStyle::ink());
}

void ShareViewController::updatePlaceholder() {
    const bool shown = m_textView->text().empty() && m_baseClient && m_baseClient->enableGetAlbums();
    CGRect frame = m_placeHolderLabel->frame();
    // The placeholder follows the text view's top, which moves with the keyboard layout.
    frame.origin.y = m_textView->frame().origin.y + 10;
    m_placeHolderLabel->setFrame(frame);
    m_placeHolderLabel->setHidden(!shown);
}

void ShareViewController::textChanged() {
    keepTextAndSelection();
    updateCount();
    updatePlaceholder();
}

void ShareViewController::textViewDidChange(UITextView&) {
    textChanged();
}

void ShareViewController::setSelectionQuietly(NSRange range) {
    // Selections the screen sets itself are no move of the user's cursor.
    m_settingSelection = true;
    m_textView->setSelectedRange(range);
    m_settingSelection = false;
}

void ShareViewController::textViewDidChangeSelection(UITextView& textView) {
    if (m_settingSelection) return;
    m_currentTextViewCursor = textView.selectedRange();
    // Every caret move the user makes is written to the defaults at once.
    saveCursorForce(true);
}

void ShareViewController::textViewDidBeginEditing(UITextView&) {
    if (!m_faceView) return;
    std::weak_ptr<UIView> panel = m_faceView->view();
    // Typing fades the face panel out. The panel stays in the view tree, and addFace reads its
    // alpha to decide what to do next.
    UIView::animateWithDuration(kFaceFadeDuration, [panel] {
        if (auto view = panel.lock()) view->setAlpha(0);
    });
}

void ShareViewController::textViewDidEndEditing(UITextView&) {
    keepTextAndSelection();
    saveCursorForce(true);
}

void ShareViewController::saveCursorForce(bool force) {
    // Without force the caret is saved only while the text view is editing. Otherwise the caret
    // saved when editing ended stays.
    if (!m_textView || (!force && !m_textView->isFirstResponder())) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Stored as NSStringFromRange text. storedCursor parses it back, and a missing key reads as
    // {0,0}.
    defaults->setObject(Value(NSStringFromRange(m_textView->selectedRange())), kCursorKey);
    defaults->synchronize();
}

NSRange ShareViewController::storedCursor() {
    auto text = NSUserDefaults::standardUserDefaults()->stringForKey(kCursorKey);
    return text ? NSRangeFromString(*text) : NSRange {};
}

void ShareViewController::insertSnippet(const std::string& snippet, bool isTopic) {
    const std::string text = m_textView->text();
    const size_t length = utf16Length(text);
    // Snippets go in at the caret stored in the defaults, clamped to the text's length.
    const size_t location = std::min(storedCursor().location, length);
    setSelectionQuietly(NSMakeRange(location, 0));
    m_textView->setText(insertAt(text, location, snippet));
    // A topic leaves the caret one unit into the mark, while any other snippet leaves it just
    // after itself. For example, inserting at 3 puts a topic's caret at 4, and a 5-unit name's
    // caret at 8.
    setSelectionQuietly(NSMakeRange(location + (isTopic ? 1 : utf16Length(snippet)), 0));
    textChanged();
    // A topic refocuses for typing. Otherwise the new caret is stored with force, because focus
    // may sit in a picker or the face panel.
    if (isTopic)
        m_textView->becomeFirstResponder();
    else
        saveCursorForce(true);
}

void ShareViewController::selectFace(const std::string& face) {
    insertSnippet(face, false);
}

void ShareViewController::addTopic() {
    // The caret is stored before the insert, because insertSnippet reads it from the defaults.
    saveCursorForce(false);
    insertSnippet(kTopicMark, true);
}

// Pickers and panels.

void ShareViewController::presentInNavigation(const std::shared_ptr<UIViewController>& screen) {
    auto navigation = UINavigationController::create(screen);
    // Pickers get their own navigation with its bar hidden, and are presented modally.
    navigation->setNavigationBarHidden(true);
    presentViewController(navigation, true);
}

void ShareViewController::searchFollowers() {
    saveCursorForce(false);
    if (!m_baseClient) return;
    auto picker = ShareFollowersViewController::initWithShareClient(m_baseClient);
    picker->setDelegate(std::shared_ptr<ShareFollowersViewControllerDelegate>(self(), this));
    presentInNavigation(picker);
}

void ShareViewController::finishSelectedFollowerWithName(const std::string& name) {
    // The screen takes the client's delegate back once the picker is done.
    becomeClientDelegate();
    insertSnippet(name, false);
}

void ShareViewController::cancelSelectedFollower() {
    becomeClientDelegate();
    if (m_textView) m_textView->becomeFirstResponder();
}

void ShareViewController::addFace() {
    saveCursorForce(false);
    if (!m_faceView) {
        // The face panel is built once, on first use, at the bottom of the screen and fully
        // transparent.
        m_faceView = std::make_shared<FaceViewVC>();
        m_faceView->setDelegate(std::shared_ptr<FaceViewVCDelegate>(self(), this));
        auto panel = m_faceView->view();
        CGRect frame = panel->frame();
        frame.origin = CGPointMake(0, view()->bounds().size.height - FaceViewVC::kPanelHeight);
        panel->setFrame(frame);
        panel->setAlpha(0);
        view()->addSubview(panel);
    }
    auto panel = m_faceView->view();
    // Toggles the panel. A transparent panel is shown and the keyboard dropped; a shown panel
    // fades out and the text view regains focus at the stored caret.
    if (panel->alpha() < 1) {
        panel->setAlpha(1);
        m_textView->resignFirstResponder();
        return;
    }
    std::weak_ptr<UIView> weakPanel = panel;
    UIView::animateWithDuration(kFaceFadeDuration, [weakPanel] {
        if (auto view = weakPanel.lock()) view->setAlpha(0);
    });
    setSelectionQuietly(storedCursor());
    m_textView->becomeFirstResponder();
}

void ShareViewController::shareLocation() {
    saveCursorForce(false);
    if (!m_baseClient) return;
    // A visible badge means a location is attached. The location is cleared either way: a tap with
    // the badge showing stops updates, and a tap without it starts them with the spinner running.
    const bool attached = !m_locationImage->isHidden();
    m_baseClient->setLocation(std::nullopt);
    if (attached) {
        m_locationImage->setHidden(true);
        m_locationActivity->stopAnimating();
        m_locationActivity->setHidden(true);
        m_baseClient->stopUpdatingLocation();
        return;
    }
    m_locationActivity->setHidden(false);
    m_locationActivity->startAnimating();
    m_baseClient->startUpdatingLocation();
}

void ShareViewController::locationManagerDidUpdateToLocation(CLLocationManager&, const CLLocation&) {
    // After a view unload the badge is gone, so there is nothing to show.
    if (!m_locationImage) return;
    m_locationImage->setHidden(false);
    m_locationActivity->stopAnimating();
    m_locationActivity->setHidden(true);
}

void ShareViewController::locationManagerDidFailWithError(CLLocationManager&, const Error&) {
    // A failed update also clears the location from the client.
    if (m_baseClient) m_baseClient->setLocation(std::nullopt);
    if (!m_locationImage) return;
    m_locationImage->setHidden(true);
    m_locationActivity->stopAnimating();
    m_locationActivity->setHidden(true);
}

void ShareViewController::getAlbums() {
    saveCursorForce(false);
    if (!m_baseClient || !m_baseClient->enableGetAlbums() || !Net_Interface::isNetworkCanUse(true)) return;
    auto picker = ShareAlbumsViewController::initWithShareClient(m_baseClient);
    picker->setDelegate(std::shared_ptr<ShareAlbumsViewControllerDelegate>(self(), this));
    presentInNavigation(picker);
}

void ShareViewController::closeAblumsViewControllerWithOutLogined(bool withoutLogin) {
    m_hasLoginOpenedOneTime = withoutLogin;
}

void ShareViewController::didCloseAblumViewController() {
    becomeClientDelegate();
    if (m_textView) m_textView->becomeFirstResponder();
}

// Posting.

std::string ShareViewController::clickPrefix() const {
    // The network code, together with the sticker or comic prefix, forms the count index. A
    // sticker sent to Sina with event "02" counts "60602". Any other network, or an origin that is
    // neither sticker nor comic, counts nothing.
    const char* network = m_shareClientType == kShareClientTypeQzone ? "04"
        : m_shareClientType == kShareClientTypeSina                  ? "06"
        : m_shareClientType == kShareClientTypeTencentWeibo          ? "09"
                                                                     : nullptr;
    if (!network || (!m_isSticker && !m_isComic)) return {};
    return std::string(m_isSticker ? "6" : "7") + network;
}

void ShareViewController::countClick(const char* event) const {
    const std::string prefix = clickPrefix();
    if (!prefix.empty()) ClickCount::increaseCountForStringIndex(prefix + event);
}

void ShareViewController::send() {
    saveCursorForce(false);
    if (!m_baseClient || !Net_Interface::isNetworkCanUse(true)) return;
    // Over the limit only an alert is shown, and no progress panel appears.
    if (textCount() > kMaxTextCount) {
        UIAlertView::create(LocalizedStrings::text(kOverLimitTitleKey),
            LocalizedStrings::text(kOverLimitMessageKey), {}, LocalizedStrings::text(kOkKey))
            ->show();
        return;
    }
    m_textView->resignFirstResponder();
    m_progressView->setTitle(std::string(kUploadingTitle));
    m_progressView->setButtonTitle(kCancelTitle);
    m_progressView->showButton();
    m_progressView->setProgress(0);
    // The panel is shown only if the screen is in a window.
    if (auto window = view()->window()) m_progressView->showInView(*window);
    becomeClientDelegate();
    // Upload and progress delegates are set before the request starts, so its progress and results
    // reach this screen and its panel.
    m_baseClient->setUpLoadImageDelegate(std::shared_ptr<PXShareBaseClientUploadImageDelegate>(self(), this));
    m_baseClient->setProgressDelegate(m_progressView);
    const std::string text = m_textView->text();
    if (m_gifImage) {
        m_baseClient->shareWithStatusImageData(text, *m_gifImage);
        countClick("01");
    } else if (auto* tencent = dynamic_cast<PXShareToTencentClient*>(m_baseClient.get())) {
        tencent->shareToQzoneTopic(text, Value());
        ClickCount::increaseCountForStringIndex("60401");
    } else {
        // Only the Tencent client posts a text without a picture: say so rather than wait.
        shareFailedWithClient(*m_baseClient, LocalizedStrings::text("GUI_TEXT_SHARE_TO_QQ_FAIL"));
        return;
    }
    // The progress bar appears only once a request has started. The failure path above returns
    // before this point.
    m_progressView->showProgressView();
}

void ShareViewController::showPanelMessage(const std::string& title) {
    if (!m_progressView) return;
    m_progressView->setTitle(title);
    m_progressView->setButtonTitle(LocalizedStrings::text(kOkKey));
    m_progressView->showButton();
    // The progress bar gives way to the message and an OK button, and buttonPressedForProgressView
    // handles the tap.
    m_progressView->hideProgressView();
}

void ShareViewController::shareSuccessWithClient(PXShareBaseClient&, const std::string& info) {
    countClick("02");
    std::weak_ptr<ShareViewController> weak = self();
    // The rest runs later on the main queue, when the screen may already be gone, hence the weak
    // capture.
    DispatchQueue::main()->async([weak, info] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto d = screen->delegate()) d->didFinishShareWithShareViewController(*screen, true);
        // The draft is removed and saving turned off, so leaving the screen does not store the
        // sent text again.
        if (screen->m_baseClient) screen->m_baseClient->removeDraftAndCursor();
        screen->m_isNeedToSaveTopicText = false;
        screen->showPanelMessage(info);
    });
}

void ShareViewController::shareFailedWithClient(PXShareBaseClient&, const std::string& errorInfo) {
    // keepAlive holds the screen while the delegate reacts.
    auto keepAlive = self();
    if (auto d = delegate()) d->didFinishShareWithShareViewController(*this, false);
    showPanelMessage(errorInfo);
}

void ShareViewController::shareSuccessWithClientStatusInfo(
    PXShareBaseClient& client, const Value& statusInfo) {
    if (auto d = delegate())
        d->shareSuccessWithUserIdPostIdAndShareType(
            client.userId(), statusInfo["id"].toText().value_or(""), client.type());
}

void ShareViewController::buttonPressedForProgressView(PXProgressView& progressView) {
    auto keepAlive = self();
    if (m_baseClient) m_baseClient->cancelShareRequest();
    progressView.hideProgressView();
    progressView.close();
    // Only a panel whose title is kSuccessTitle leads back with the comment prompt set. Any other
    // title returns focus to the text for editing.
    if (progressView.title() == std::optional<std::string>(kSuccessTitle)) {
        PXBaseParameter::setShowCommentPromptState(true);
        if (auto d = delegate()) d->shareViewControllerWillBack(*this, true);
        popScreen();
        return;
    }
    m_textView->becomeFirstResponder();
}

void ShareViewController::authenticationFailureWithClient(PXShareBaseClient&, const std::string&) {
    showPanelMessage(kExpiredTitle);
    std::weak_ptr<ShareViewController> weak = self();
    // After kExpiredCloseDelay the panel closes and login starts again. The timer is kept so the
    // destructor can cancel it.
    m_delayTimer = DispatchQueue::main()->after(kExpiredCloseDelay, [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (screen->m_progressView) screen->m_progressView->close();
        screen->launchTheAccreditation();
    });
}

// Login.

void ShareViewController::launchTheAccreditation() {
    // Flagged first, so coming back without a login pops the screen instead of reopening login.
    m_hasLoginOpenedOneTime = true;
    if (m_textView) m_textView->resignFirstResponder();
    // Old authentication is cleared before the SSO login starts.
    m_baseClient->cleanAuthentication();
    m_baseClient->setLoginDelegate(std::shared_ptr<PXShareBaseClientLoginDelegate>(self(), this));
    m_baseClient->loginBySSO();
}

void ShareViewController::popScreen() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ShareViewController::back() {
    popScreen();
}

void ShareViewController::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    m_baseClient->setAccessToken(client.accessToken());
    m_baseClient->setUserId(client.userId());
    m_baseClient->setAuthorizedMethod(1);
    ProgressHUD::showWithStatus(LocalizedStrings::text(kProcessingKey), ProgressHUDMaskType::Clear);
    m_baseClient->setUserInfoDelgate(std::shared_ptr<PXShareBaseClientUserInfoDelegate>(self(), this));
    // The HUD shown above is ended by the user-info success or failure callback.
    m_baseClient->getCurrentUserInfo();
}

void ShareViewController::getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value&) {
    if (!client.userName().empty() && m_textView) {
        m_textView->becomeFirstResponder();
        m_titleButton->setTitle(client.userName(), UIControlStateNormal);
    }
    ProgressHUD::dismiss();
    // For Sina the SSO session is closed once the user info is in. The token was already copied to
    // the client at login.
    if (client.type() == kShareClientTypeSina) client.logOutSSO();
}

void ShareViewController::getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) {
    if (client.type() == kShareClientTypeSina) client.logOutSSO();
    ProgressHUD::showErrorWithStatus(error.domain);
    std::weak_ptr<ShareViewController> weak = self();
    // The error stays up for kUserInfoFailCloseDelay, then the HUD ends and the screen goes back.
    m_delayTimer = DispatchQueue::main()->after(kUserInfoFailCloseDelay, [weak] {
        ProgressHUD::dismiss();
        if (auto screen = weak.lock()) screen->popScreen();
    });
}

void ShareViewController::loginFailedWithClient(
    PXShareBaseClient&, const std::optional<PXShareError>& error) {
    UIAlertView::create(
        kLoginFailedTitle, error ? error->domain : std::string(), {}, LocalizedStrings::text(kOkKey))
        ->show();
}

void ShareViewController::loginCanceledWithClient(PXShareBaseClient&) {
    popScreen();
}

void ShareViewController::applicationDidFailedOpenSSOClient(PXShareBaseClient&) {
    m_hasLoginOpenedOneTime = true;
    if (m_textView) m_textView->resignFirstResponder();
    m_baseClient->cleanAuthentication();
    // When the SSO app cannot be opened, login falls back to the in-app login screen for the same
    // client.
    presentInNavigation(ShareLoginViewController::initWithShareClient(m_baseClient));
}
