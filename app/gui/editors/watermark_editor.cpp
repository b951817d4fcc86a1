/*
 * Lets the user place text and picture watermarks over a title's picture and writes them back into
 * the title's record. The player decodes frames on its own thread and passes them to OnHook.
 * OnHook copies each frame under FFrameLock and posts at most one ShowFrame at a time to the GUI
 * thread. ShowFrame shows the frame and hides the layers whose time range excludes it. Each row is
 * a TItem that pairs a TWmRec with a movable scene layer; FItems, the list widget and the scene
 * stacking keep the same order. FSyncing is set while the code changes controls itself, so their
 * handlers do not write those values back into a record. Accept checks every row first and then
 * copies the layers' places, sizes and opacities into the record.
 */
#include "app/gui/editors/watermark_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/qt_draw/watermark_qfont.h"
#include "app/core/watermark_draw.h"
#include "app/gui/editors/editor_math.h"
#include "app/gui/editors/picture_box.h"
#include "app/gui/title_list_model.h"
#include "app/gui/track_bar.h"
#include "app/gui/user_dialogs.h"
#include "app/gui/video_widget.h"
#include "player/player.h"

namespace {

// The colour list: black, maroon, green, olive, navy, purple, teal, grey, silver, red, lime,
// yellow, blue, fuchsia, aqua, white.
struct TNamedColor {
  const char* Name;
  TColor Value;  // 0x00BBGGRR
};
// The order matters: the default indices below, the colour combos and ColorIndex all use positions
// in this table.
constexpr TNamedColor kColors[16] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Grey", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
constexpr int kDefaultFontColor = 12;  // blue
constexpr int kDefaultBackColor = 2;   // green
// The size combo lists 7 to 70 in order, so item 19 is 7 + 19 = 26.
constexpr int kDefaultSizeItem = 19;   // "26"
// On the 0..255 scale, so a new layer gets opacity 125 / 255, about 0.49.
constexpr int kDefaultAlpha = 125;
// Side of one checkerboard square, in viewport pixels.
constexpr int kChecker = 13;

QColor ToQColor(TColor c) {
  return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

// Only the low 24 bits are compared. Returns -1 for a colour outside the sixteen, and callers
// clamp that to 0, so such a colour shows as Black.
int ColorIndex(TColor c) {
  for (int i = 0; i < 16; ++i)
    if (kColors[i].Value == (c & 0xFFFFFF)) return i;
  return -1;
}

QString Seconds(int64_t s) {
  return QString::fromStdString(FormatSeconds(s));
}

// A watermark layer: reports its moves to the dialog.
class TLayerItem : public QGraphicsPixmapItem {
 public:
  TLayerItem(const QPixmap& pixmap, std::function<void(TLayerItem*)> moved)
      : QGraphicsPixmapItem(pixmap), FMoved(std::move(moved)) {
    // ItemSendsGeometryChanges is needed for itemChange to receive ItemPositionHasChanged; without
    // it, dragging a layer would not reach the sliders.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
  }

 protected:
  // Runs after every position change, whether it comes from a drag or from setX, setY or setPos in
  // code. The callback therefore also runs for the dialog's own moves.
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override {
    if (change == ItemPositionHasChanged && FMoved) FMoved(this);
    return QGraphicsPixmapItem::itemChange(change, value);
  }

 private:
  std::function<void(TLayerItem*)> FMoved;
};

// The stage: a checkerboard behind the picture, grey where the column and row parities are
// equal, and the picture with its layers scaled to fit, centred.
class TStageView : public QGraphicsView {
 public:
  using QGraphicsView::QGraphicsView;

 protected:
  // The transform is reset so the squares keep their size in viewport pixels, whatever scale
  // fitInView gives the scene. For example, a viewport 592 pixels wide gets columns 0 to 45, and
  // the last column is cut at the edge. save and restore give the scene items their transform
  // back.
  void drawBackground(QPainter* painter, const QRectF&) override {
    painter->save();
    painter->resetTransform();
    const QRect area = viewport()->rect();
    for (int y = 0; y * kChecker < area.height(); ++y)
      for (int x = 0; x * kChecker < area.width(); ++x)
        painter->fillRect(x * kChecker, y * kChecker, kChecker, kChecker,
                          (x % 2) == (y % 2) ? QColor(0xB0, 0xB0, 0xB0) : QColor(Qt::white));
    painter->restore();
  }
  void resizeEvent(QResizeEvent* event) override {
    QGraphicsView::resizeEvent(event);
    // Refits the whole frame rectangle after every resize, keeping its aspect ratio.
    if (scene()) fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
  }
};

// Returns a null image, with the reason in why, at the first check that fails. The checks run in
// order: existence, regular file, non-empty, detected format, then decoding. A good picture comes
// back as premultiplied ARGB32.
QImage ReadPicture(const QString& path, QString& why) {
  const QFileInfo info(path);
  if (!info.exists()) {
    why = QStringLiteral("the file does not exist");
    return {};
  }
  if (!info.isFile()) {
    why = QStringLiteral("it is not a file");
    return {};
  }
  if (info.size() == 0) {
    why = QStringLiteral("the file is empty");
    return {};
  }
  QImageReader reader(path);
  // Orientation metadata is ignored, so the width and height are those of the stored pixels.
  reader.setAutoTransform(false);
  // Lower-cased so that any capitalisation of the detected format compares equal.
  const QByteArray format = reader.format().toLower();
  if (format != "bmp" && format != "png" && format != "jpeg" && format != "jpg") {
    why = QStringLiteral("it is not a BMP, PNG or JPEG picture");
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) {
    // The reader's own message becomes the reason given to the user.
    why = reader.errorString();
    return {};
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

TfrmWaterMark::TfrmWaterMark(QWidget* parent)
    : QDialog(parent), FPlayer(std::make_unique<TMediaPlayer>()) {
  setObjectName(QStringLiteral("frmWaterMark"));
  setWindowTitle(QStringLiteral("Water Mark"));
  setModal(true);
  BuildControls();
  // The last two out parameters are left untouched; only the duration and the picture size are
  // used.
  FPlayer->OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&,
                               int&) { TitleOpened(duration, width, height); };
  FPlayer->OnState = [this](TCustomPlayer*, TPlayState state) {
    // On reaching the end, the player is sent back with Seek and paused instead of being left in
    // the end state.
    if (state == psEnd) {
      FPlayer->Seek(4, false, 0);
      FPlayer->Pause();
    }
  };
  // Decoding thread: copy the picture, post one repaint at a time.
  FPlayer->OnHook = [this](TCustomPlayer*, TBitmap* bitmap, int64_t pts) {
    {
      // FFrame is read by ShowFrame on the GUI thread, so it is replaced only under the lock.
      std::lock_guard lock(FFrameLock);
      FFrame = *bitmap;
      FFramePTS = pts;
    }
    // exchange returns the previous flag, so only the first frame after ShowFrame has run posts a
    // call. Later frames simply overwrite FFrame, and the GUI shows the newest one.
    if (!FRepaintPosted.exchange(true))
      QMetaObject::invokeMethod(
          this, [this] { ShowFrame(); }, Qt::QueuedConnection);
  };
}

TfrmWaterMark::~TfrmWaterMark() {
  // The scene outlives this part of the dialog and reports the removal of its items.
  if (FScene) FScene->disconnect(this);
  // Finish also runs on the finished signal. Running it a second time only stops the player again
  // and clears an empty frame.
  Finish();
}

void TfrmWaterMark::BuildControls() {
  setFixedSize(980, 560);
  // Hidden video widget; its Output is handed to OpenEditorTitle in Prepare. The pictures shown in
  // the dialog come from OnHook instead.
  FHiddenPanel = new TVideoWidget(this);
  FHiddenPanel->setGeometry(0, 0, 16, 16);
  FHiddenPanel->hide();

  auto* heading = new QLabel(QStringLiteral("Watermark"), this);
  heading->setGeometry(16, 6, 300, 24);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  headingFont.setPointSize(headingFont.pointSize() + 2);
  heading->setFont(headingFont);

  // 720 x 576 until TitleOpened sets the title's own size.
  FScene = new QGraphicsScene(this);
  FScene->setSceneRect(0, 0, 720, 576);
  FView = new TStageView(FScene, this);
  FView->setObjectName(QStringLiteral("view"));
  FView->setGeometry(16, 36, 592, 427);
  FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setRenderHint(QPainter::SmoothPixmapTransform);
  FFrameItem = FScene->addPixmap(QPixmap());
  // Z -1 keeps the frame under every layer, because RestackLayers numbers the layers from 0
  // upwards.
  FFrameItem->setZValue(-1);
  // A layer clicked in the scene selects its list row. The handler is ignored while FSyncing is
  // set, because SelectRow clears and sets the scene selection itself. Clicking empty space leaves
  // no selection, and the current row is kept.
  connect(FScene, &QGraphicsScene::selectionChanged, this, [this] {
    if (FSyncing) return;
    const auto selected = FScene->selectedItems();
    if (selected.isEmpty()) return;
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Layer == selected.first()) {
        SelectRow(int(i));
        return;
      }
  });

  auto* bar = new TTrackBar2(this);
  bar->setObjectName(QStringLiteral("trcPreview"));
  bar->setGeometry(16, 470, 592, 20);
  bar->SetThumbSize(15);
  // Maximum 0 and disabled, so this bar is display only.
  bar->SetMax(0);
  bar->setEnabled(false);

  const int px = 624;  // the side panel
  auto button = [this](const char* text, const char* name, int x, int y, int w) {
    auto* b = new QPushButton(QLatin1String(text), this);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, y, w, 26);
    return b;
  };
  // The x and width given here are replaced by the row layout computed just below.
  FAddText = button("Add Text", "btnAddText", px, 36, 74);
  FAddImage = button("Add Image", "btnAddImage", px, 36, 94);
  FDelete = button("Delete", "btnDelete", px, 36, 62);
  FUp = button("Up", "btnUp", px, 36, 44);
  FDown = button("Down", "btnDown", px, 36, 58);
  {
    // Each as wide as its caption needs with the narrow padding the style sheet gives these
    // five (fixed widths clipped the captions), what is left of the panel's width shared out.
    QPushButton* const row[5] = {FAddText, FAddImage, FDelete, FUp, FDown};
    // kPadding comes to 16, the four gaps to 16, and the row must fill kPanel = 304 pixels.
    constexpr int kPadding = 2 * 6 + 2 + 2, kGap = 4, kPanel = 304;
    int widths[5], needed = 4 * kGap;
    for (int i = 0; i < 5; ++i) {
      widths[i] = row[i]->fontMetrics().horizontalAdvance(row[i]->text()) + kPadding;
      needed += widths[i];
    }
    // When the captions need more than 304 pixels, spare is 0 and each button keeps its caption
    // width.
    const int spare = std::max(0, kPanel - needed);
    int x = px;
    for (int i = 0; i < 5; ++i) {
      // Worked example: captions of 50, 60, 40, 20 and 30 pixels give widths of 66, 76, 56, 36 and
      // 46. With the gaps, needed = 296 and spare = 8. Each button gets 8 / 5 = 1 more pixel, and
      // the first 8 % 5 = 3 get one more again, which fills exactly 304.
      const int w = widths[i] + spare / 5 + (i < spare % 5 ? 1 : 0);
      row[i]->setGeometry(x, 36, w, 26);
      x += w + kGap;
    }
  }
  connect(FAddText, &QPushButton::clicked, this, [this] { AddText(); });
  connect(FAddImage, &QPushButton::clicked, this, [this] { AddImage(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteRow(); });
  connect(FUp, &QPushButton::clicked, this, [this] { MoveUp(); });
  connect(FDown, &QPushButton::clicked, this, [this] { MoveDown(); });

  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lstWaterMarks"));
  FList->setGeometry(px, 66, 304, 96);
  FList->setTextElideMode(Qt::ElideRight);
  // The filter on the viewport catches double clicks, which open the in-place editor (see
  // eventFilter).
  FList->viewport()->installEventFilter(this);
  connect(FList, &QListWidget::currentRowChanged, this, [this](int row) {
    // row is -1 while the list is being cleared; that case is ignored.
    if (!FSyncing && row >= 0) SelectRow(row);
  });
  // A child of the viewport, so the geometry set in EditRowText is in viewport coordinates.
  FInPlace = new QLineEdit(FList->viewport());
  FInPlace->setObjectName(QStringLiteral("edtInPlace"));
  FInPlace->hide();
  // textEdited fires only for typing, not for setText, so filling the editor in EditRowText does
  // not change the record.
  connect(FInPlace, &QLineEdit::textEdited, this, [this](const QString& text) { SetText(text); });
  connect(FInPlace, &QLineEdit::editingFinished, FInPlace, &QWidget::hide);

  auto positionRow = [this, px](const char* label, const char* name, int y, QSlider*& slider,
                                QLineEdit*& box, int max) {
    auto* caption = new QLabel(QLatin1String(label), this);
    caption->setGeometry(px, y, 130, 22);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(0, max);
    slider->setGeometry(px + 130, y, 120, 22);
    box = new QLineEdit(this);
    box->setReadOnly(true);
    box->setGeometry(px + 256, y, 48, 22);
  };
  // Placeholder maxima; TitleOpened replaces them with the frame's width and height.
  positionRow("Horizontal Position:", "trcTextHoriz", 170, FHoriz, FHorizBox, 720);
  positionRow("Vertical Position:", "trcTextVert", 196, FVert, FVertBox, 576);
  positionRow("Transparency:", "trcTextTran", 222, FTran, FTranBox, 255);
  connect(FHoriz, &QSlider::valueChanged, this, [this](int value) {
    // The number box follows the slider even during synchronising; only the layer move is held
    // back.
    FHorizBox->setText(QString::number(value));
    const int row = SelectedRow();
    if (FSyncing || row < 0) return;
    QGraphicsPixmapItem* layer = FItems[size_t(row)].Layer;
    // Example: a layer dragged to x = -30 shows 0 on the slider, which clamps to its range. Moving
    // the slider then leaves the layer at -30.
    const int left = int(std::lround(layer->x()));
    // A layer dragged partly out of the picture keeps its position.
    if (left >= FHoriz->minimum() && left <= FHoriz->maximum()) layer->setX(value);
  });
  connect(FVert, &QSlider::valueChanged, this, [this](int value) {
    FVertBox->setText(QString::number(value));
    const int row = SelectedRow();
    if (FSyncing || row < 0) return;
    QGraphicsPixmapItem* layer = FItems[size_t(row)].Layer;
    const int top = int(std::lround(layer->y()));
    if (top >= FVert->minimum() && top <= FVert->maximum()) layer->setY(value);
  });
  connect(FTran, &QSlider::valueChanged, this, [this](int value) {
    FTranBox->setText(QString::number(value));
    const int row = SelectedRow();
    if (FSyncing || row < 0) return;
    // Accept reads the opacity back from the layer. The record's alpha for the row's kind is kept
    // in step for re-rendering.
    FItems[size_t(row)].Layer->setOpacity(value / 255.0);
    (FItems[size_t(row)].Rec.Kind == 0 ? FItems[size_t(row)].Rec.TextAlpha
                                       : FItems[size_t(row)].Rec.ImageAlpha) = value;
  });

  auto* rangeLabel = new QLabel(
      QStringLiteral("Set the period of time when a watermark will be \nshow in the video"), this);
  rangeLabel->setGeometry(px, 248, 304, 34);
  // Two thumbs, in whole seconds: the lower thumb is the start and the upper thumb the end.
  FRange = new TTrackBar2(this);
  FRange->setObjectName(QStringLiteral("trcRange"));
  FRange->SetSecondThumb(true);
  // Coloured pointers above the track, ticks below: the control's raised rectangles at this
  // size were slivers a few pixels wide that vanished against the light track.
  FRange->SetTickOrientation(toBottomRight);
  FRange->SetThumbStyle(tsMediumPointer);
  FRange->SetThumbColor(QColor(40, 110, 200));
  FRange->setGeometry(px, 284, 304, 24);
  FRange->SetMax(0);
  FRange->OnChange = [this](TTrackBar2* bar) {
    // The thumbs never cross: the start stays at least a second before the end.
    if (bar->PositionL() >= bar->PositionU() && bar->Max() > 0) {
      // Example with Max 60: if the upper thumb is dragged down onto the lower one at 10, the
      // lower thumb goes to 9. If the lower thumb reaches 60, it goes to 59. Otherwise, a lower
      // thumb dragged onto an upper one at 20 pushes the upper thumb to 21.
      if (bar->TrackingU() || bar->PositionL() >= bar->Max())
        bar->SetPositionL(std::max(0, bar->PositionU() - 1));
      else
        bar->SetPositionU(std::min(bar->Max(), bar->PositionL() + 1));
      // A crossing is only corrected; the boxes and the record are left alone on this call.
      return;
    }
    FStartBox->setText(Seconds(bar->PositionL()));
    FEndBox->setText(Seconds(bar->PositionU()));
    const int row = SelectedRow();
    if (FSyncing || row < 0) return;
    // The record stores the range in whole seconds.
    FItems[size_t(row)].Rec.StartTime = bar->PositionL();
    FItems[size_t(row)].Rec.EndTime = bar->PositionU();
  };
  auto* startLabel = new QLabel(QStringLiteral("Start time:"), this);
  startLabel->setGeometry(px, 312, 70, 22);
  FStartBox = new QLineEdit(this);
  FStartBox->setReadOnly(true);
  FStartBox->setGeometry(px + 70, 312, 70, 22);
  auto* endLabel = new QLabel(QStringLiteral("End Time:"), this);
  endLabel->setGeometry(px + 160, 312, 70, 22);
  FEndBox = new QLineEdit(this);
  FEndBox->setReadOnly(true);
  FEndBox->setGeometry(px + 230, 312, 70, 22);

  auto* group = new QLabel(QStringLiteral("Font background color"), this);
  group->setGeometry(px, 342, 200, 20);
  FBackColored = new QRadioButton(QStringLiteral("Background color"), this);
  FBackColored->setGeometry(px, 364, 140, 22);
  FBackClear = new QRadioButton(QStringLiteral("Transparent"), this);
  FBackClear->setGeometry(px, 388, 140, 22);
  // Items are added in table order, so a combo index is the matching kColors index.
  auto colorBox = [this](int x, int y) {
    auto* box = new QComboBox(this);
    for (const TNamedColor& c : kColors) {
      QPixmap swatch(12, 12);
      swatch.fill(ToQColor(c.Value));
      box->addItem(QIcon(swatch), QLatin1String(c.Name));
    }
    box->setGeometry(x, y, 110, 24);
    return box;
  };
  FBackColor = colorBox(px + 150, 364);
  auto* fontColorLabel = new QLabel(QStringLiteral("Font Color:"), this);
  fontColorLabel->setGeometry(px, 416, 70, 24);
  FFontColor = colorBox(px + 70, 416);
  auto* fontLabel = new QLabel(QStringLiteral("Font:"), this);
  fontLabel->setGeometry(px, 444, 40, 24);
  FFontName = new QComboBox(this);
  FFontName->setObjectName(QStringLiteral("cmbFont"));
  FFontName->addItems(QFontDatabase::families());
  FFontName->setGeometry(px + 40, 444, 150, 24);
  auto* sizeLabel = new QLabel(QStringLiteral("Font Size:"), this);
  sizeLabel->setGeometry(px + 196, 444, 60, 24);
  FFontSize = new QComboBox(this);
  FFontSize->setObjectName(QStringLiteral("cmbFontSize"));
  // Item i holds size i + 7.
  for (int s = 7; s <= 70; ++s) FFontSize->addItem(QString::number(s));
  FFontSize->setGeometry(px + 254, 444, 50, 24);
  auto* styleLabel = new QLabel(QStringLiteral("Font Style:"), this);
  styleLabel->setGeometry(px, 472, 70, 22);
  const char* styles[4] = {"Bold", "Italic", "Underline", "Strikeout"};
  for (int i = 0; i < 4; ++i) {
    FStyles[i] = new QCheckBox(QLatin1String(styles[i]), this);
    FStyles[i]->setGeometry(px + 70 + (i % 2) * 110, 472 + (i / 2) * 22, 100, 22);
  }

  // Every text property re-renders the selected text row.
  auto textProperty = [this] {
    // One handler for every text control. It reads all of them into the selected text row and
    // renders that row again; picture rows are left alone.
    const int row = SelectedRow();
    if (FSyncing || row < 0 || FItems[size_t(row)].Rec.Kind != 0) return;
    TWmRec& rec = FItems[size_t(row)].Rec;
    rec.HasBackColor = FBackColored->isChecked();
    // The background colour choice is usable only while "Background color" is checked.
    FBackColor->setEnabled(rec.HasBackColor);
    // max(0, ...) guards against an index of -1 from an empty combo.
    rec.BackColor = kColors[std::max(0, FBackColor->currentIndex())].Value;
    rec.Font = ChosenFont();
    Rerender(row);
  };
  connect(FBackColored, &QRadioButton::toggled, this, textProperty);
  connect(FBackColor, &QComboBox::currentIndexChanged, this, textProperty);
  connect(FFontColor, &QComboBox::currentIndexChanged, this, textProperty);
  connect(FFontName, &QComboBox::currentIndexChanged, this, textProperty);
  connect(FFontSize, &QComboBox::currentIndexChanged, this, textProperty);
  for (QCheckBox* box : FStyles) connect(box, &QCheckBox::toggled, this, textProperty);

  FOk = button("Ok", "btnOk", 784, 524, 88);
  FOk->setDefault(true);
  FCancel = button("Cancel", "btnCancel", 880, 524, 88);
  connect(FOk, &QPushButton::clicked, this, [this] { Accept(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
  // finished comes after both accept and reject, so the player stops either way.
  connect(this, &QDialog::finished, this, [this] { Finish(); });

  // The defaults of a new dialog.
  FSyncing = true;
  // The desktop's own font when the list has it (the list's first family is often a
  // symbol or mathematics font), else the first.
  FFontName->setCurrentIndex(std::max(0, FFontName->findText(QApplication::font().family())));
  // FSyncing is still set, so these defaults reach no row.
  FFontSize->setCurrentIndex(kDefaultSizeItem);
  FFontColor->setCurrentIndex(kDefaultFontColor);
  FBackColor->setCurrentIndex(kDefaultBackColor);
  FTran->setValue(kDefaultAlpha);
  FBackColored->setChecked(true);
  FSyncing = false;
  // There are no rows yet, so every property control starts disabled.
  EnableProperties(false);
}

int TfrmWaterMark::Edit(const TEditorTitle& title) {
  // Prepare's result is not used here; exec returns the dialog's result code.
  Prepare(title);
  return exec();
}

bool TfrmWaterMark::Prepare(const TEditorTitle& title) {
  FTitle = title;
  // Frames stay off while the title opens. TitleOpened turns them on once the layers exist.
  FPlayer->SetHook(false);
  std::string error;
  const bool opened = OpenEditorTitle(*FPlayer, FTitle, FHiddenPanel->Output(), error);
  // If the title cannot be opened and nothing has been built yet, TitleOpened is called here
  // directly with the default size. OnFileOpen is the other caller.
  if (!opened && FItems.empty()) {
    // The list is built from the record all the same, on a picture of the record's size.
    TitleOpened(int64_t(FTitle.Record().Duration) * 1000000, 720, 576);
  }
  return opened;
}

void TfrmWaterMark::TitleOpened(int64_t duration, int width, int height) {
  FPlayer->SetHook(false);
  // A negative duration counts as 0. A width or height of 0 or less falls back to 720 or 576.
  FDurationMicros = std::max<int64_t>(duration, 0);
  FFrameWidth = width > 0 ? width : 720;
  FFrameHeight = height > 0 ? height : 576;
  FScene->setSceneRect(0, 0, FFrameWidth, FFrameHeight);
  FView->fitInView(FScene->sceneRect(), Qt::KeepAspectRatio);
  // Whole seconds, truncated: 90.7 s gives a range of 0 to 90.
  const int seconds = int(FDurationMicros / 1000000);
  FRange->SetMax(seconds);
  FRange->SetPositionU(seconds);
  FRange->SetPositionL(0);
  FHoriz->setMaximum(FFrameWidth);
  FVert->setMaximum(FFrameHeight);
  // The mute setting is read only when the title has a settings path.
  if (!FTitle.SettingsPath.empty()) FPlayer->SetMute(FTitle.Settings().Mute());
  RebuildFromRecord();
  FPlayer->SetHook(true);
}

// Measures the text: width from horizontalAdvance and height from the font's line height, each at
// least 1. These values overwrite rec's box. The text is then rendered through RenderTextLayer for
// a frame exactly the size of the box, anchored at (0, 0), so the rendering covers the whole box.
// Finally it is copied into a movable layer placed at rec's position with rec's opacity.
QGraphicsPixmapItem* TfrmWaterMark::MakeTextLayer(TWmRec& rec) {
  const QFontMetrics metrics(WatermarkQFont(rec.Font));
  const QString text = QString::fromStdString(rec.Text);
  rec.TextWidth = std::max(1, metrics.horizontalAdvance(text));
  rec.TextHeight = std::max(1, metrics.height());
  // The conversion's own rendering, of the whole box.
  TWmRec box = rec;
  box.TextLeft = box.TextTop = 0;
  const auto layer = RenderTextLayer(box, rec.TextWidth, rec.TextHeight);
  QImage image(rec.TextWidth, rec.TextHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Rows are copied at (Left, Top), so a layer smaller than the box lands where it belongs. Pixels
  // outside it stay transparent from the fill.
  for (int y = 0; y < layer.Height; ++y)
    std::memcpy(image.scanLine(y + layer.Top) + layer.Left * 4,
                layer.Pixels.data() + size_t(y) * size_t(layer.Width) * 4, size_t(layer.Width) * 4);
  // The row is looked up by pointer on every move, because rows change place through MoveUp,
  // MoveDown and DeleteRow.
  auto* item = new TLayerItem(QPixmap::fromImage(image), [this](TLayerItem* moved) {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Layer == moved) LayerMoved(int(i));
  });
  // Kind tag, same as TWmRec::Kind: 0 for text, 1 for a picture.
  item->setData(0, 0);  // kind tag
  item->setPos(rec.TextLeft, rec.TextTop);
  item->setOpacity(rec.TextAlpha / 255.0);
  FScene->addItem(item);
  return item;
}

void TfrmWaterMark::RebuildFromRecord() {
  FSyncing = true;
  // Item removal changes the scene selection, so the layers are deleted while FSyncing is set.
  for (TItem& item : FItems) delete item.Layer;
  FItems.clear();
  FList->clear();
  FSyncing = false;
  for (const auto& stored : FTitle.Record().WaterMarks) {
    // Null slots and empty texts are skipped, so those marks get no row.
    if (!stored) continue;
    TItem item{*stored, nullptr};
    if (item.Rec.Kind == 0) {
      if (item.Rec.Text.empty()) continue;
      // MakeTextLayer overwrites the box with a fresh measurement. A stored size of 0 or less
      // takes that measurement instead of being restored.
      const int width = item.Rec.TextWidth, height = item.Rec.TextHeight;
      item.Layer = MakeTextLayer(item.Rec);
      // The stored box stays as it was measured.
      if (width > 0) item.Rec.TextWidth = width;
      if (height > 0) item.Rec.TextHeight = height;
    } else {
      QString why;
      // Pictures are read again from disc here, so a changed file shows its current pixels.
      const QImage image = ReadPicture(QString::fromStdString(item.Rec.ImageFile), why);
      QPixmap pixmap;
      if (!image.isNull()) {
        pixmap = QPixmap::fromImage(image);
      } else {
        // A picture that can no longer be read keeps its place as an empty frame, so Ok
        // does not lose it.
        QImage empty(std::max(1, item.Rec.ImageWidth), std::max(1, item.Rec.ImageHeight),
                     QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        pixmap = QPixmap::fromImage(empty);
      }
      auto* layer = new TLayerItem(pixmap, [this](TLayerItem* moved) {
        for (size_t i = 0; i < FItems.size(); ++i)
          if (FItems[i].Layer == moved) LayerMoved(int(i));
      });
      // Kind tag 1: a picture.
      layer->setData(0, 1);
      layer->setPos(item.Rec.ImageLeft, item.Rec.ImageTop);
      layer->setOpacity(item.Rec.ImageAlpha / 255.0);
      FScene->addItem(layer);
      item.Layer = layer;
    }
    FItems.push_back(item);
    // A row shows the text or the picture's path.
    FList->addItem(QString::fromStdString(item.Rec.Kind == 0 ? item.Rec.Text : item.Rec.ImageFile));
  }
  RestackLayers();
  EnableProperties(!FItems.empty());
  // The last row ends up selected, and the controls show its values.
  if (!FItems.empty()) SelectRow(int(FItems.size()) - 1);
}

// A layer's Z is its row index, so later rows are drawn above earlier ones. The frame's Z of -1
// keeps it below them all.
void TfrmWaterMark::RestackLayers() {
  for (size_t i = 0; i < FItems.size(); ++i) FItems[i].Layer->setZValue(double(i));
}

// The size is the combo's text read as a number, and the styles are the checked boxes OR-ed
// together. The colour index is clamped to 0 when the combo has no current item.
TWmFont TfrmWaterMark::ChosenFont() const {
  TWmFont font;
  font.Name = FFontName->currentText().toStdString();
  font.Size = FFontSize->currentText().toInt();
  font.Style = uint8_t(
      (FStyles[0]->isChecked() ? fsBold : 0) | (FStyles[1]->isChecked() ? fsItalic : 0) |
      (FStyles[2]->isChecked() ? fsUnderline : 0) | (FStyles[3]->isChecked() ? fsStrikeOut : 0));
  font.Color = kColors[std::max(0, FFontColor->currentIndex())].Value;
  return font;
}

// The new text takes the shown font, colours and transparency, and covers the whole title in time.
// It is then selected and opened for typing.
void TfrmWaterMark::AddText() {
  FInPlace->hide();
  TItem item;
  item.Rec.Kind = 0;
  item.Rec.Text = "Add Text";
  item.Rec.Font = ChosenFont();
  item.Rec.TextAlpha = FTran->value();
  item.Rec.BackColor = kColors[std::max(0, FBackColor->currentIndex())].Value;
  // A new text takes the background choice shown.
  item.Rec.HasBackColor = FBackColored->isChecked();
  item.Rec.StartTime = 0;
  item.Rec.EndTime = int32_t(FDurationMicros / 1000000);
  // Measured first, because centring needs the box size.
  item.Layer = MakeTextLayer(item.Rec);
  // Centred on the picture.
  item.Rec.TextLeft = (FFrameWidth - item.Rec.TextWidth) / 2;
  item.Rec.TextTop = (FFrameHeight - item.Rec.TextHeight) / 2;
  item.Layer->setPos(item.Rec.TextLeft, item.Rec.TextTop);
  FItems.push_back(item);
  // Adding the first row can change the current row, so the list handlers are held off.
  FSyncing = true;
  FList->addItem(QString::fromStdString(item.Rec.Text));
  FSyncing = false;
  RestackLayers();
  EnableProperties(true);
  SelectRow(int(FItems.size()) - 1);
  EditRowText(int(FItems.size()) - 1);
}

// With no path given, asks through Dialogs when the title has one. Returns false when nothing is
// chosen or the picture cannot be read; in the second case the reason is shown through Refuse.
bool TfrmWaterMark::AddImage(const QString& chosen) {
  FInPlace->hide();
  QString path = chosen;
  if (path.isEmpty() && FTitle.Dialogs)
    path = FTitle.Dialogs->ChooseFile(this, QStringLiteral("Add Image"), QString(),
                                      QStringLiteral("Pictures (*.bmp *.png *.jpg *.jpeg)"));
  if (path.isEmpty()) return false;
  QString why;
  const QImage image = ReadPicture(path, why);
  if (image.isNull()) {
    Refuse(QStringLiteral("The picture \"%1\" cannot be used: %2.").arg(path, why));
    return false;
  }
  TItem item;
  item.Rec.Kind = 1;
  // Stored as an absolute path, so the record does not depend on the working directory.
  item.Rec.ImageFile = QFileInfo(path).absoluteFilePath().toStdString();
  item.Rec.ImageWidth = image.width();
  item.Rec.ImageHeight = image.height();
  // Centred; a picture larger than the frame starts off-frame. Example: 800 wide on 720 gives a
  // left edge of -40.
  item.Rec.ImageLeft = (FFrameWidth - image.width()) / 2;
  item.Rec.ImageTop = (FFrameHeight - image.height()) / 2;
  item.Rec.ImageAlpha = FTran->value();
  item.Rec.StartTime = 0;
  item.Rec.EndTime = int32_t(FDurationMicros / 1000000);
  auto* layer = new TLayerItem(QPixmap::fromImage(image), [this](TLayerItem* moved) {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Layer == moved) LayerMoved(int(i));
  });
  layer->setData(0, 1);
  layer->setPos(item.Rec.ImageLeft, item.Rec.ImageTop);
  layer->setOpacity(item.Rec.ImageAlpha / 255.0);
  FScene->addItem(layer);
  item.Layer = layer;
  FItems.push_back(item);
  FSyncing = true;
  FList->addItem(QString::fromStdString(item.Rec.ImageFile));
  FSyncing = false;
  RestackLayers();
  EnableProperties(true);
  SelectRow(int(FItems.size()) - 1);
  return true;
}

// The row above takes the selection; deleting row 0 selects the new row 0. When the last row goes,
// the controls are disabled.
void TfrmWaterMark::DeleteRow() {
  FInPlace->hide();
  const int row = SelectedRow();
  if (row < 0) return;
  FSyncing = true;
  delete FItems[size_t(row)].Layer;
  FItems.erase(FItems.begin() + row);
  delete FList->takeItem(row);
  FSyncing = false;
  RestackLayers();
  if (!FItems.empty())
    SelectRow(row > 0 ? row - 1 : 0);
  else
    EnableProperties(false);
}

void TfrmWaterMark::MoveUp() {
  const int row = SelectedRow();
  if (row <= 0) return;
  // The layer pointer moves with its TItem, so RestackLayers below brings the scene order into
  // line with the list.
  std::swap(FItems[size_t(row)], FItems[size_t(row - 1)]);
  FSyncing = true;
  // Taking and reinserting the item changes the current row, so the handlers are held off.
  FList->insertItem(row - 1, FList->takeItem(row));
  FSyncing = false;
  RestackLayers();
  SelectRow(row - 1);
}

void TfrmWaterMark::MoveDown() {
  const int row = SelectedRow();
  if (row < 0 || row + 1 >= RowCount()) return;
  std::swap(FItems[size_t(row)], FItems[size_t(row + 1)]);
  FSyncing = true;
  FList->insertItem(row + 1, FList->takeItem(row));
  FSyncing = false;
  RestackLayers();
  SelectRow(row + 1);
}

// -1 when the list has no current row or its row is not below RowCount.
int TfrmWaterMark::SelectedRow() const {
  const int row = FList->currentRow();
  return row >= 0 && row < RowCount() ? row : -1;
}

// Makes the list and the scene point at the same row, then fills the controls through Synchronise.
void TfrmWaterMark::SelectRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  FSyncing = true;
  FList->setCurrentRow(row);
  FScene->clearSelection();
  FItems[size_t(row)].Layer->setSelected(true);
  FSyncing = false;
  Synchronise();
}

// Position and opacity are read from the layer, times and font settings from the record. FSyncing
// keeps the controls' handlers from writing any of it back.
void TfrmWaterMark::Synchronise() {
  const int row = SelectedRow();
  if (row < 0) return;
  const TItem& item = FItems[size_t(row)];
  FSyncing = true;
  FHoriz->setValue(int(std::lround(item.Layer->x())));
  FVert->setValue(int(std::lround(item.Layer->y())));
  FHorizBox->setText(QString::number(FHoriz->value()));
  FVertBox->setText(QString::number(FVert->value()));
  // Opacity back to 0..255, rounded: 0.49 x 255 = 124.95 becomes 125.
  FTran->setValue(int(std::lround(item.Layer->opacity() * 255)));
  FTranBox->setText(QString::number(FTran->value()));
  FRange->SetPositionU(item.Rec.EndTime);
  FRange->SetPositionL(item.Rec.StartTime);
  FStartBox->setText(Seconds(item.Rec.StartTime));
  FEndBox->setText(Seconds(item.Rec.EndTime));
  const bool text = item.Rec.Kind == 0;
  if (text) {
    // A colour outside the table shows as Black. A font or size the combos do not list leaves them
    // where they were.
    FBackColor->setCurrentIndex(std::max(0, ColorIndex(item.Rec.BackColor)));
    FFontColor->setCurrentIndex(std::max(0, ColorIndex(item.Rec.Font.Color)));
    const int font = FFontName->findText(QString::fromStdString(item.Rec.Font.Name));
    if (font >= 0) FFontName->setCurrentIndex(font);
    const int size = FFontSize->findText(QString::number(item.Rec.Font.Size));
    if (size >= 0) FFontSize->setCurrentIndex(size);
    const uint8_t bits[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
    for (int i = 0; i < 4; ++i) FStyles[i]->setChecked(item.Rec.Font.Style & bits[i]);
    (item.Rec.HasBackColor ? FBackColored : FBackClear)->setChecked(true);
  }
  // Picture rows disable the text controls, which keep showing the last values they held.
  for (QWidget* w :
       std::initializer_list<QWidget*>{FBackColored, FBackClear, FFontColor, FFontName, FFontSize})
    w->setEnabled(text);
  for (QCheckBox* box : FStyles) box->setEnabled(text);
  // Picture rows and transparent texts leave the background colour disabled.
  FBackColor->setEnabled(text && item.Rec.HasBackColor);
  FSyncing = false;
}

// Add Text, Add Image and the list stay enabled throughout. Synchronise later narrows the
// text-only controls to the row's kind.
void TfrmWaterMark::EnableProperties(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{FHoriz, FVert, FTran, FRange, FBackColored,
                                                    FBackClear, FBackColor, FFontColor, FFontName,
                                                    FFontSize, FDelete, FUp, FDown})
    w->setEnabled(on);
  for (QCheckBox* box : FStyles) box->setEnabled(on);
}

// Only the selected row drives the sliders. FSyncing stops their handlers from setting the layer
// back.
void TfrmWaterMark::LayerMoved(int row) {
  if (row != SelectedRow()) return;
  FSyncing = true;
  FHoriz->setValue(int(std::lround(FItems[size_t(row)].Layer->x())));
  FVert->setValue(int(std::lround(FItems[size_t(row)].Layer->y())));
  FSyncing = false;
}

// Rebuilds a text row's layer after its text or font changes. The old layer's place and opacity
// are saved before it is deleted, so drags and transparency survive. MakeTextLayer measures the
// box again. The new item is not selected, hence the restack and SelectRow afterwards.
void TfrmWaterMark::Rerender(int row) {
  TItem& item = FItems[size_t(row)];
  if (item.Rec.Kind != 0 || item.Rec.Text.empty()) return;
  const QPointF at = item.Layer->pos();
  const double opacity = item.Layer->opacity();
  FSyncing = true;
  delete item.Layer;
  item.Rec.TextLeft = int(std::lround(at.x()));
  item.Rec.TextTop = int(std::lround(at.y()));
  item.Rec.TextAlpha = int(std::lround(opacity * 255));
  item.Layer = MakeTextLayer(item.Rec);
  FSyncing = false;
  RestackLayers();
  SelectRow(row);
}

bool TfrmWaterMark::SetText(const QString& text) {
  const int row = SelectedRow();
  if (row < 0 || FItems[size_t(row)].Rec.Kind != 0) return false;
  // The row shows what was typed; Ok refuses what cannot be stored.
  FList->item(row)->setText(text);
  FItems[size_t(row)].Rec.Text = text.toStdString();
  // size() counts UTF-16 units. A refused text leaves the previous rendering in the scene.
  if (text.isEmpty() || text.size() > kMaxTextLength) return false;
  Rerender(row);
  return true;
}

bool TfrmWaterMark::SetFontName(const QString& family) {
  // MatchFixedString matches the whole name, ignoring case. Changing the index fires textProperty,
  // which re-renders the selected text row.
  const int index = FFontName->findText(family, Qt::MatchFixedString);
  if (family.trimmed().isEmpty() || index < 0) {
    Refuse(QStringLiteral("The font \"%1\" is not installed.").arg(family));
    return false;
  }
  FFontName->setCurrentIndex(index);
  return true;
}

// Times in whole seconds. last is the duration truncated: with 90.7 s, 10 to 90 is accepted, while
// 10 to 91 and 20 to 20 are refused.
bool TfrmWaterMark::SetTimeRange(int start, int end) {
  const int row = SelectedRow();
  if (row < 0) return false;
  const int last = int(FDurationMicros / 1000000);
  if (start < 0 || end < 0 || start >= end || end > last) {
    Refuse(QStringLiteral("The time range %1 to %2 is not valid: the start must come before the "
                          "end, both within the title (0:00:00 to %3).")
               .arg(start)
               .arg(end)
               .arg(Seconds(last)));
    return false;
  }
  // The record is set directly as well as the bar, so the result does not depend on the bar's
  // change handler.
  FRange->SetPositionU(end);
  FRange->SetPositionL(start);
  FItems[size_t(row)].Rec.StartTime = start;
  FItems[size_t(row)].Rec.EndTime = end;
  return true;
}

void TfrmWaterMark::Refuse(const QString& text) {
  ShowEditorRefusal(FTitle, this, text);
}

void TfrmWaterMark::Accept() {
  // Without a model and a row there is no record to write into, so the dialog closes as cancelled.
  if (!FTitle.Model || FTitle.Row < 0) {
    reject();
    return;
  }
  // Everything is checked before anything is written.
  const QStringList families = QFontDatabase::families();
  for (int i = 0; i < RowCount(); ++i) {
    const TWmRec& rec = FItems[size_t(i)].Rec;
    // Rows are numbered from 1 in messages. The first problem found ends the check.
    const QString where = QStringLiteral("Watermark %1: ").arg(i + 1);
    if (rec.Kind == 0) {
      const QString text = QString::fromStdString(rec.Text);
      if (text.trimmed().isEmpty()) {
        Refuse(where + QStringLiteral("the text is empty. Type a text or delete the watermark."));
        return;
      }
      if (text.size() > kMaxTextLength) {
        Refuse(where + QStringLiteral("the text is %1 characters long; a watermark takes at most "
                                      "%2.")
                           .arg(text.size())
                           .arg(kMaxTextLength));
        return;
      }
      // The font is checked against the installed families, ignoring case.
      if (!families.contains(QString::fromStdString(rec.Font.Name), Qt::CaseInsensitive)) {
        Refuse(where + QStringLiteral("the font \"%1\" is not installed.")
                           .arg(QString::fromStdString(rec.Font.Name)));
        return;
      }
    } else {
      QString why;
      // Each picture is read again, so a file removed or spoiled since it was added is caught
      // here.
      if (ReadPicture(QString::fromStdString(rec.ImageFile), why).isNull()) {
        Refuse(where + QStringLiteral("the picture \"%1\" cannot be used: %2.")
                           .arg(QString::fromStdString(rec.ImageFile), why));
        return;
      }
    }
    // Equal start and end times pass this check.
    if (rec.StartTime < 0 || rec.EndTime < rec.StartTime) {
      Refuse(where + QStringLiteral("the time range %1 to %2 is not valid.")
                         .arg(rec.StartTime)
                         .arg(rec.EndTime));
      return;
    }
  }
  auto& marks = FTitle.Record().WaterMarks;
  // Stored marks past the last row are dropped. Existing slots are reused, so the fields of the
  // other kind keep what the slot held.
  marks.resize(FItems.size());
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (!marks[i]) marks[i] = std::make_shared<TWmRec>();
    TWmRec& out = *marks[i];
    const TItem& item = FItems[i];
    // The layer's own place and the picture's size (its bounding rectangle carries a margin
    // for the selection frame).
    const QRectF bounds(item.Layer->pos(), QSizeF(item.Layer->pixmap().size()));
    const int alpha = int(std::lround(item.Layer->opacity() * 255));
    if (item.Rec.Kind == 0) {
      out.Text = item.Rec.Text;
      out.TextLeft = int(std::lround(bounds.left()));
      out.TextTop = int(std::lround(bounds.top()));
      // For text, the pixmap is MakeTextLayer's last measurement, not a stored size that
      // RebuildFromRecord kept.
      out.TextWidth = int(std::lround(bounds.width()));
      out.TextHeight = int(std::lround(bounds.height()));
      out.TextAlpha = alpha;
      out.Kind = 0;
      out.Font = item.Rec.Font;
      out.BackColor = item.Rec.BackColor;
      out.HasBackColor = item.Rec.HasBackColor;
    } else {
      out.ImageFile = item.Rec.ImageFile;
      out.ImageLeft = int(std::lround(bounds.left()));
      out.ImageTop = int(std::lround(bounds.top()));
      out.ImageWidth = int(std::lround(bounds.width()));
      out.ImageHeight = int(std::lround(bounds.height()));
      out.ImageAlpha = alpha;
      out.Kind = 1;
    }
    out.StartTime = item.Rec.StartTime;
    out.EndTime = item.Rec.EndTime;
  }
  // Frames stop before the dialog closes, so no ShowFrame call meets a closed dialog.
  FPlayer->SetHook(false);
  FPlayer->Stop(true);
  accept();
}

void TfrmWaterMark::ShowFrame() {
  // Cleared first, so a frame that arrives during this call posts another repaint.
  FRepaintPosted = false;
  QImage picture;
  int64_t pts;
  {
    std::lock_guard lock(FFrameLock);
    if (FFrame.Empty()) return;
    // copy() gives the image its own pixels, so they do not depend on FFrame once the lock is
    // released.
    picture = BitmapImage(FFrame).copy();
    pts = FFramePTS;
  }
  // The title's crop, as an outline.
  if (FTitle.Model && FTitle.Row >= 0) {
    const TlvFilesRecord& r = FTitle.Record();
    if (r.CropLeft || r.CropTop || r.CropRight || r.CropBottom) {
      QPainter painter(&picture);
      painter.setPen(QPen(QColor(0, 0x80, 0), 2));
      // A green outline, 2 pixels wide. Example: a frame 720 wide with CropRight 16 has its right
      // edge at x = 704.
      painter.drawRect(
          QRect(QPoint(r.CropLeft, r.CropTop),
                QPoint(picture.width() - r.CropRight, picture.height() - r.CropBottom)));
    }
  }
  FFrameItem->setPixmap(QPixmap::fromImage(picture));
  // Microseconds to whole seconds, truncated. With StartTime 5 and EndTime 10, a pts of 10.9 s
  // still shows the layer and 11.0 s hides it.
  const int64_t t = pts / 1000000;
  for (TItem& item : FItems) {
    const bool visible = item.Rec.StartTime <= t && t <= item.Rec.EndTime;
    // setVisible is called only when the state changes.
    if (item.Layer->isVisible() != visible) item.Layer->setVisible(visible);
  }
}

bool TfrmWaterMark::eventFilter(QObject* watched, QEvent* event) {
  // A double click on a text row opens the in-place editor and is consumed. Picture rows and every
  // other event go on to QDialog.
  if (watched == FList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const int row = FList->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row();
    if (row >= 0 && FItems[size_t(row)].Rec.Kind == 0) {
      EditRowText(row);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmWaterMark::EditRowText(int row) {
  if (row < 0 || row >= RowCount()) return;
  const QRect rowRect = FList->visualItemRect(FList->item(row));
  // Viewport coordinates, lined up with the row's top.
  FInPlace->setGeometry(21, rowRect.top() + 2, FList->viewport()->width() - 25, 20);
  QFont font = FInPlace->font();
  font.setPointSize(11);
  FInPlace->setFont(font);
  // setText does not fire textEdited, so showing the current text does not write it back.
  FInPlace->setText(QString::fromStdString(FItems[size_t(row)].Rec.Text));
  FInPlace->show();
  FInPlace->setFocus();
  // Everything is selected, so typing replaces the whole text.
  FInPlace->selectAll();
}

// Runs on finished and again from the destructor. The hook goes off before the stop, and the frame
// is emptied under the lock, so a ShowFrame call still queued returns at its Empty check.
void TfrmWaterMark::Finish() {
  if (FPlayer) {
    FPlayer->SetHook(false);
    FPlayer->Stop(true);
  }
  std::lock_guard lock(FFrameLock);
  FFrame = TBitmap();
}
