#include "client/charts/chart_page.h"

namespace charts {
namespace {

// The container template; "%...%" words are its placeholders.
constexpr const char* kDivTemplate =
    "<div id=\"%折线图div名称%\" style=\"height:%高度%;width:%宽度%\"></div>\r\n"
    "<script type=\"text/javascript\">\r\n"
    "\tvar dom = document.getElementById(\"%折线图div名称%\");\r\n"
    "\tvar %折线图对象名称% = echarts.init(dom,%主题名%,{renderer:\"%渲染器%\"});\r\n"
    "\tvar app = {};\r\n"
    "\toption = %配置信息%;;\r\n"
    "\tif (option && typeof option === \"object\") {\r\n"
    "\t\t%折线图对象名称%.setOption(option, true);\r\n"
    "\t};\r\n"
    "%是否要显示loading%\r\n"
    "</script>";

// The page template.
constexpr const char* kPageTemplate =
    "<!DOCTYPE html>\r\n"
    "<html>\r\n"
    "<head>\r\n"
    "\t<meta http-equiv='X-UA-Compatible' content='IE=Edge' charset=\"%编码%\">\r\n"
    "<script type=\"text/javascript\">%Echart代码%</script>\r\n"
    "\t<style type='text/css'>\r\n"
    "\t\t%CSS代码%\r\n"
    "\t</style>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "\t%主体代码%\r\n"
    "\t\r\n"
    "</body>\r\n"
    "</html>";

// Shown until the first refresh replaces it: one empty category "item1".
constexpr const char* kInitialOption =
    "{\r\n"
    "    \"legend\" : {\r\n"
    "        \"data\" : null,\r\n"
    "        \"show\" : true\r\n"
    "    },\r\n"
    "    \"series\" : null,\r\n"
    "    \"tooltip\" : {\r\n"
    "        \"show\" : true,\r\n"
    "        \"trigger\" : \"item\"\r\n"
    "    },\r\n"
    "    \"xAxis\" : {\r\n"
    "        \"boundaryGap\" : true,\r\n"
    "        \"data\" : [\r\n"
    "            \"item1\"\r\n"
    "        ],\r\n"
    "        \"type\" : \"category\"\r\n"
    "    },\r\n"
    "    \"yAxis\" : {\r\n"
    "        \"type\" : \"value\"\r\n"
    "    }\r\n"
    "};";

constexpr const char* kResizeTemplate =
    "var dom=document.querySelector(\"%图形DIV名称%\");\r\n"
    "dom.style.height=\"%标签高度%\";\r\n"
    "dom.style.width=\"%标签宽度%\";\r\n"
    "%图形对象名称%.resize(); ";

// The page variable that holds the zoom window between SaveChartZoomScript and ZoomKeptOption.
constexpr const char* kSavedZoom = "chartZoom";

}  // namespace

std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value) {
    if (placeholder.empty()) return text;
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
    return text;
}

std::string ChartPageCss() { return "body{\r\n\toverflow-x:hidden;\r\n\toverflow-y: hidden;\r\n}"; }

std::string ChartInitialOption() { return kInitialOption; }

std::string BuildChartDivScript(std::string_view width, std::string_view height, std::string_view divId,
                                std::string_view objectName) {
    std::string text = std::string("<script></script>") + kDivTemplate;
    text = ReplaceAll(std::move(text), "%主题名%", "''");
    text = ReplaceAll(std::move(text), "%渲染器%", "canvas");
    text = ReplaceAll(std::move(text), "%高度%", height);
    text = ReplaceAll(std::move(text), "%宽度%", width);
    text = ReplaceAll(std::move(text), "%折线图div名称%", divId);
    text = ReplaceAll(std::move(text), "%折线图对象名称%", objectName);
    text = ReplaceAll(std::move(text), "%配置信息%", kInitialOption);
    return ReplaceAll(std::move(text), "%是否要显示loading%", std::string(objectName) + ".showLoading();");
}

std::string BuildChartHtmlPage(std::string_view body, std::string_view css, std::string_view library) {
    std::string page = ReplaceAll(kPageTemplate, "%CSS代码%", css);
    page = ReplaceAll(std::move(page), "%编码%", "utf-8");
    page = ReplaceAll(std::move(page), "%主体代码%", body);
    return ReplaceAll(std::move(page), "%Echart代码%", library);
}

std::string BuildKlineChartPage(int width, int height, std::string_view library) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string body = "<div id='welcome' style='height:" + h + "px'><h1>初始化</h1></div>" +
                             BuildChartDivScript(w + "px", h + "px", kChartDivId, kChartObjectName);
    return BuildChartHtmlPage(body, ChartPageCss(), library);
}

std::string HideWelcomeBannerScript() { return "document.getElementById('welcome').style.display = 'none'"; }

std::string ResizeChartDivScript(std::string_view divId, std::string_view objectName, int width, int height) {
    std::string selector = "#";
    selector += divId;
    std::string text = ReplaceAll(kResizeTemplate, "%图形DIV名称%", selector);
    text = ReplaceAll(std::move(text), "%图形对象名称%", objectName);
    text = ReplaceAll(std::move(text), "%标签宽度%", std::to_string(width) + "px");
    return ReplaceAll(std::move(text), "%标签高度%", std::to_string(height) + "px");
}

std::string SaveChartZoomScript(std::string_view objectName) {
    return std::string("var ") + kSavedZoom + " = (" + std::string(objectName) +
           ".getOption() || {}).dataZoom;";
}

std::string ZoomKeptOption(std::string_view option) {
    return "(function (option, zoom) {\r\n"
           "\tfor (var i = 0; zoom && i < zoom.length && i < option.dataZoom.length; i++) {\r\n"
           "\t\toption.dataZoom[i].start = zoom[i].start;\r\n"
           "\t\toption.dataZoom[i].end = zoom[i].end;\r\n"
           "\t}\r\n"
           "\treturn option;\r\n"
           "})(" +
           std::string(option) + ", " + kSavedZoom + ")";
}

}  // namespace charts
