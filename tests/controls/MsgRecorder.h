#pragma once
// A parent window that records the window messages its controls send it.
#include "controls/ctlsys.h"

#include <QWidget>
#include <vector>

struct RecordedMsg {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT notifyCode = 0; // WM_NOTIFY: the header's code
    int extra = 0;       // WM_NOTIFY: the int that follows the header, when there is one
};

class CMsgRecorder : public QWidget, public CMsgTarget {
public:
    explicit CMsgRecorder(QWidget* parent = nullptr) : QWidget(parent) {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        RecordedMsg m{msg, wParam, lParam, 0, 0};
        if (msg == WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            m.notifyCode = hdr->code;
            if (m_bNotifyHasInt) m.extra = *reinterpret_cast<const int*>(hdr + 1);
        }
        m_msgs.push_back(m);
        return 0;
    }
    // WM_COMMAND codes (HIWORD of wParam) in arrival order.
    std::vector<int> CommandCodes() const {
        std::vector<int> codes;
        for (const auto& m : m_msgs)
            if (m.msg == WM_COMMAND) codes.push_back(HIWORD(m.wParam));
        return codes;
    }
    std::vector<RecordedMsg> Of(UINT msg) const {
        std::vector<RecordedMsg> out;
        for (const auto& m : m_msgs)
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    void Clear() { m_msgs.clear(); }

    std::vector<RecordedMsg> m_msgs;
    bool m_bNotifyHasInt = false;
};

inline QRgb Px(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}
inline QRgb ColourOf(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF;
}
