#include "common/Exceptions.h"
#include "dialogs/NumberEd.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A form with Edit, a plain field after it and OK and Cancel buttons, shown
// and active, the focus in Edit.
class TEditForm : public TKeldraDialog
{
public:
  explicit TEditForm(TNumberEdit* AEdit) : Edit(AEdit)
  {
    auto* Layout = new QVBoxLayout(this);
    Edit->setParent(this);
    Edit->setObjectName(u"edNumber"_s);
    Other = new QLineEdit(this);
    Other->setObjectName(u"edOther"_s);
    OKBtn = new QPushButton(u"OK"_s, this);
    CancelBtn = new QPushButton(u"Cancel"_s, this);
    for (QWidget* Control : {static_cast<QWidget*>(Edit), static_cast<QWidget*>(Other),
                             static_cast<QWidget*>(OKBtn), static_cast<QWidget*>(CancelBtn)})
      Layout->addWidget(Control);
    SetModalResult(OKBtn, mrOk);
    SetModalResult(CancelBtn, mrCancel);
    SetDefaultButton(OKBtn);
    SetCancelButton(CancelBtn);
  }

  bool Open()
  {
    show();
    activateWindow();
    if (!QTest::qWaitForWindowActive(this))
      return false;
    Edit->setFocus(Qt::TabFocusReason);
    return Edit->hasFocus();
  }

  TNumberEdit* Edit;
  QLineEdit* Other;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Lets queued calls (the error box) run.
void Settle()
{
  for (int I = 0; I < 3; ++I)
    QCoreApplication::processEvents();
}

// Clicks the upper or the lower half of an up-down.
void ClickHalf(TNumUpDown* UpDown, bool Up)
{
  QTest::mouseClick(UpDown, Qt::LeftButton, {}, QPoint(UpDown->width() / 2, Up ? 2 : UpDown->height() - 3));
}

} // namespace

class TNumberEditTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();
  void typing_data();
  void typing();
  void leavingARangeEdit_data();
  void leavingARangeEdit();
  void limitsClampAtOnce();
  void upDownSteps();
  void upDownBinding();

private:
  QStringList FErrors;
};

void TNumberEditTest::init()
{
  FErrors.clear();
  SetNonInteractiveLog([this](const QString& Text) { FErrors << Text; });
}

void TNumberEditTest::cleanup()
{
  SetNonInteractiveLog({});
}

void TNumberEditTest::typing_data()
{
  QTest::addColumn<int>("Mode");
  QTest::addColumn<bool>("SelectAll");
  QTest::addColumn<QString>("Keys");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<QString>("Left");

  QTest::newRow("a letter is refused") << int(nmDecimal) << true << u"a"_s << u"0"_s << u"0"_s;
  QTest::newRow("digits replace the selection") << int(nmDecimal) << true << u"42"_s << u"42"_s << u"42"_s;
  QTest::newRow("blanks are read past") << int(nmDecimal) << true << u" 42 "_s << u" 42 "_s << u"42"_s;
  QTest::newRow("a prefix over the whole text switches to hex")
      << int(nmDecimal) << true << u"$1F"_s << u"$1F"_s << u"31"_s;
  QTest::newRow("a prefix behind a digit is refused")
      << int(nmDecimal) << false << u"$"_s << u"0"_s << u"0"_s;
  QTest::newRow("only a sign is zero") << int(nmDecimal) << true << u"-"_s << u"-"_s << u"0"_s;
  QTest::newRow("hex digits after the prefix")
      << int(nmHex) << true << u"$ff"_s << u"$ff"_s << u"$000000FF"_s;
  QTest::newRow("hex refuses what is not hex") << int(nmHex) << true << u"$fg"_s << u"$f"_s << u"$0000000F"_s;
  QTest::newRow("binary") << int(nmBin) << true << u"!1012"_s << u"!101"_s
                          << u"!00000000000000000000000000000101"_s;
}

void TNumberEditTest::typing()
{
  QFETCH(int, Mode);
  QFETCH(bool, SelectAll);
  QFETCH(QString, Keys);
  QFETCH(QString, Typed);
  QFETCH(QString, Left);

  TEditForm Form(new TNumberEdit);
  Form.Edit->SetNumMode(TNumMode(Mode));
  QVERIFY(Form.Open());
  if (SelectAll)
    Form.Edit->selectAll();
  else
    Form.Edit->end(false);
  QTest::keyClicks(Form.Edit, Keys);
  QCOMPARE(Form.Edit->text(), Typed);
  QTest::keyClick(Form.Edit, Qt::Key_Tab);
  QVERIFY(Form.Other->hasFocus());
  QCOMPARE(Form.Edit->text(), Left);
}

void TNumberEditTest::leavingARangeEdit_data()
{
  QTest::addColumn<bool>("RangeCheck");
  QTest::addColumn<int>("Min");
  QTest::addColumn<int>("Max");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<QString>("Action");
  QTest::addColumn<QString>("Text");
  QTest::addColumn<bool>("FocusKept");
  QTest::addColumn<int>("Result");
  QTest::addColumn<bool>("ErrorShown");

  QTest::newRow("in range, Tab") << true << 1 << 99 << u"42"_s << u"Tab"_s << u"42"_s << false << 0 << false;
  QTest::newRow("above, Tab") << true << 1 << 99 << u"150"_s << u"Tab"_s << u"150"_s << true << 0 << true;
  QTest::newRow("below, Tab") << true << 1 << 99 << u"0"_s << u"Tab"_s << u"0"_s << true << 0 << true;
  QTest::newRow("above, a click into the next field")
      << true << 1 << 99 << u"150"_s << u"click:edOther"_s << u"150"_s << true << 0 << true;
  QTest::newRow("above, OK is held up")
      << true << 1 << 99 << u"150"_s << u"click:OK"_s << u"150"_s << true << 0 << true;
  QTest::newRow("above, Cancel is never held up")
      << true << 1 << 99 << u"150"_s << u"click:Cancel"_s << u"150"_s << false << int(mrCancel) << false;
  QTest::newRow("above, Escape") << true << 1 << 99 << u"150"_s << u"Esc"_s << u"150"_s << false
                                 << int(mrCancel) << false;
  QTest::newRow("above without range check: clamped")
      << false << 1 << 99 << u"150"_s << u"Tab"_s << u"99"_s << false << 0 << false;
  QTest::newRow("equal limits: no range")
      << true << 7 << 7 << u"150"_s << u"Tab"_s << u"150"_s << false << 0 << false;
}

void TNumberEditTest::leavingARangeEdit()
{
  QFETCH(bool, RangeCheck);
  QFETCH(int, Min);
  QFETCH(int, Max);
  QFETCH(QString, Typed);
  QFETCH(QString, Action);
  QFETCH(QString, Text);
  QFETCH(bool, FocusKept);
  QFETCH(int, Result);
  QFETCH(bool, ErrorShown);

  auto* Edit = new TRangeEdit;
  Edit->SetRangeCheck(RangeCheck);
  Edit->SetRange(Min, Max);
  TEditForm Form(Edit);
  QVERIFY(Form.Open());
  Edit->selectAll();
  QTest::keyClicks(Edit, Typed);

  if (Action == u"Tab")
    QTest::keyClick(Edit, Qt::Key_Tab);
  else if (Action == u"Esc")
    QTest::keyClick(Edit, Qt::Key_Escape);
  else if (Action == u"click:OK")
    QTest::mouseClick(Form.OKBtn, Qt::LeftButton);
  else if (Action == u"click:Cancel")
    QTest::mouseClick(Form.CancelBtn, Qt::LeftButton);
  else if (Action == u"click:edOther")
    QTest::mouseClick(Form.Other, Qt::LeftButton);
  Settle();

  QCOMPARE(Edit->text(), Text);
  QCOMPARE(Form.result(), Result);
  QCOMPARE(Form.isVisible(), Result == 0);
  if (Result == 0)
    QCOMPARE(Edit->hasFocus(), FocusKept);
  QCOMPARE(Edit->RangeError(), ErrorShown);
  QCOMPARE(FErrors.size(), ErrorShown ? 1 : 0);
  if (ErrorShown) {
    QVERIFY2(FErrors[0].contains(u"Range check error ("_s + QString::number(Min) + u" .. "_s +
                                 QString::number(Max) + u')'),
             qPrintable(FErrors[0]));
    QVERIFY(!Form.OKBtn->isDown());
    // Once corrected, the field can be left.
    Edit->selectAll();
    QTest::keyClicks(Edit, u"5"_s);
    QTest::keyClick(Edit, Qt::Key_Tab);
    Settle();
    QVERIFY(Form.Other->hasFocus());
    QCOMPARE(FErrors.size(), 1);
  }
}

void TNumberEditTest::limitsClampAtOnce()
{
  TRangeEdit Edit;
  // Range first, then the value: a value written first is clamped to 0..100.
  Edit.SetRange(1, 3599);
  Edit.SetValue(1800);
  QCOMPARE(Edit.text(), u"1800"_s);
  QVERIFY(Edit.isModified());
  Edit.SetMaxValue(50);
  QCOMPARE(Edit.text(), u"50"_s);
  Edit.SetValue(50);
  QVERIFY(!Edit.isModified());
  Edit.SetMinValue(10);
  Edit.SetValue(5);
  QCOMPARE(Edit.text(), u"10"_s);

  TRangeEdit Early;
  Early.SetValue(1800);
  Early.SetRange(1, 3599);
  QCOMPARE(Early.text(), u"100"_s);
}

void TNumberEditTest::upDownSteps()
{
  QWidget Form;
  auto* Edit = new TRangeEdit(&Form);
  Edit->SetRange(0, 3600);
  Edit->SetValue(3598);
  auto* UpDown = new TNumUpDown(&Form);
  UpDown->SetIncrement(5);
  UpDown->SetAssociate(Edit);
  int Ups = 0;
  int Downs = 0;
  connect(UpDown, &TNumUpDown::UpClicked, this, [&] { ++Ups; });
  connect(UpDown, &TNumUpDown::DownClicked, this, [&] { ++Downs; });
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));

  const struct
  {
    const char* Step;
    const char* Text;
  } Steps[] = {
      {"up", "3600"}, // clamped at the maximum
      {"down", "3595"}, {"paste 50", "50"},
      {"up", "55"}, // from the text as it is now, not from the value last written
      {"paste 2", "2"}, {"down", "0"},
  };
  for (const auto& Step : Steps) {
    const QString Name = QLatin1String(Step.Step);
    if (Name == u"up" || Name == u"down")
      ClickHalf(UpDown, Name == u"up");
    else if (Name.startsWith(u"paste "))
      Edit->setText(Name.mid(6));
    QVERIFY2(Edit->text() == QLatin1String(Step.Text), Step.Step);
  }
  QCOMPARE(Ups, 2);
  QCOMPARE(Downs, 2);
  QCOMPARE(UpDown->focusPolicy(), Qt::NoFocus);

  // With Tab reaching them, "+" and "-" click them.
  UpDown->SetTabStop(true);
  UpDown->setFocus();
  QTest::keyClick(UpDown, Qt::Key_Plus);
  QCOMPARE(Edit->text(), u"5"_s);
  QTest::keyClick(UpDown, Qt::Key_Minus);
  QCOMPARE(Edit->text(), u"0"_s);
}

void TNumberEditTest::upDownBinding()
{
  QWidget Form;
  auto* Edit = new TNumberEdit(&Form);
  Edit->setObjectName(u"edCount"_s);
  Edit->setGeometry(10, 20, 60, 24);
  auto* UpDown = new TNumUpDown(&Form);
  UpDown->setObjectName(u"udCount"_s);
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  UpDown->SetAssociate(Edit);
  QCOMPARE(UpDown->Associate(), Edit);
  QCOMPARE(UpDown->geometry(), QRect(70, 20, 16, 24));
  Edit->setGeometry(30, 40, 50, 30);
  QCOMPARE(UpDown->geometry(), QRect(80, 40, 16, 30));
  UpDown->SetAlignButton(udLeft);
  QCOMPARE(UpDown->geometry(), QRect(14, 40, 16, 30));

  // A second up-down of the same parent may not serve the same edit.
  auto* Second = new TNumUpDown(&Form);
  bool Thrown = false;
  try {
    Second->SetAssociate(Edit);
  } catch (const EKeldraError& Error) {
    Thrown = true;
    QCOMPARE(Error.Message(), u"edCount is already associated with udCount"_s);
  }
  QVERIFY(Thrown);
  QVERIFY(!Second->Associate());

  // An edit on another parent, or no number edit, leaves it unbound; its
  // clicks then only report.
  QWidget Elsewhere;
  auto* Far = new TNumberEdit(&Elsewhere);
  QLineEdit Plain(&Form);
  for (QWidget* Target : {static_cast<QWidget*>(Far), static_cast<QWidget*>(&Plain)}) {
    Second->SetAssociate(Target);
    QVERIFY(!Second->Associate());
  }
  int Ups = 0;
  connect(Second, &TNumUpDown::UpClicked, this, [&] { ++Ups; });
  ClickHalf(Second, true);
  QCOMPARE(Ups, 1);
  QCOMPARE(Far->text(), u"0"_s);

  // Unbinding frees the edit for another up-down.
  UpDown->SetAssociate(nullptr);
  Second->SetAssociate(Edit);
  QCOMPARE(Second->Associate(), Edit);
}

QTEST_MAIN(TNumberEditTest)
#include "NumberEditTest.moc"
