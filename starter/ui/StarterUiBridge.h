#pragma once

#include "dialogs/QuestionBridge.h"
#include "starter/core/StarterRunner.h"

// Answers the questions of a group run with the suite's dialogs on the
// window's thread (Window), where every run of KeldraStarter takes place;
// without a window, where they are asked. Without anybody at the screen the
// dialogs answer by themselves: a password question and the action question
// as cancelled, an error to stderr.
class TStarterUiBridge : public TStarterUi, public TQuestionBridge
{
public:
  explicit TStarterUiBridge(QObject* Window = nullptr);

  bool QueryPassword(const QString& Title, const QString& Prompt, QString& Password) override;
  void ShowError(const QString& Text) override;
  int SelectAction(const QString& Text) override;
};
