// The About box: a picture, the program's name, version and copyright.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace nax {

class TPanel;
class TLabel;

class TZ2WAbout : public QDialog {
public:
    explicit TZ2WAbout(QWidget* parent = nullptr);

    QLabel* Image1;
    QFrame* Bevel1;
    QFrame* Bevel2;
    QFrame* Bevel3;
    TPanel* Panel1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    QPushButton* BitBtn1;

private:
    void FormCreate();
};

} // namespace nax
