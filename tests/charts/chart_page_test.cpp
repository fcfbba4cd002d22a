// The chart page and the scripts run in it, byte for byte: CR LF line ends, tabs, every
// placeholder replaced, the library last and untouched.
#include "client/charts/chart_page.h"

#include <gtest/gtest.h>

namespace {

using charts::BuildKlineChartPage;

// The initial option as the page carries it, up to its "};".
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

std::string ExpectedPage(const std::string& library) {
    return std::string(
               "<!DOCTYPE html>\r\n"
               "<html>\r\n"
               "<head>\r\n"
               "\t<meta http-equiv='X-UA-Compatible' content='IE=Edge' charset=\"utf-8\">\r\n"
               "<script type=\"text/javascript\">") +
           library +
           "</script>\r\n"
           "\t<style type='text/css'>\r\n"
           "\t\tbody{\r\n"
           "\toverflow-x:hidden;\r\n"
           "\toverflow-y: hidden;\r\n"
           "}\r\n"
           "\t</style>\r\n"
           "</head>\r\n"
           "<body>\r\n"
           "\t<div id='welcome' style='height:344px'><h1>初始化</h1></div>"
           "<script></script>"
           "<div id=\"tu1_div\" style=\"height:344px;width:872px\"></div>\r\n"
           "<script type=\"text/javascript\">\r\n"
           "\tvar dom = document.getElementById(\"tu1_div\");\r\n"
           "\tvar tu1_chart = echarts.init(dom,'',{renderer:\"canvas\"});\r\n"
           "\tvar app = {};\r\n"
           "\toption = " +
           kInitialOption +
           ";;\r\n"
           "\tif (option && typeof option === \"object\") {\r\n"
           "\t\ttu1_chart.setOption(option, true);\r\n"
           "\t};\r\n"
           "tu1_chart.showLoading();\r\n"
           "</script>\r\n"
           "\t\r\n"
           "</body>\r\n"
           "</html>";
}

TEST(ChartPage, GoldenPageForTheOpeningLabel) {
    // A stand-in library full of the templates' own placeholder words and "%" signs: it must come
    // through untouched, because it goes in last.
    const std::string library = "/*%主体代码% %CSS代码% %编码% %Echart代码% %高度% 100%*/var echarts={};\r\n";
    const std::string page = BuildKlineChartPage(872, 344, library);
    EXPECT_EQ(page, ExpectedPage(library));
    // The library is the content of the first script element of the head, before the style sheet.
    const size_t script = page.find("<script");
    EXPECT_LT(script, page.find("<style"));
    EXPECT_EQ(page.substr(page.find('>', script) + 1, library.size()), library);
}

TEST(ChartPage, SizesFollowTheLabel) {
    const std::string page = BuildKlineChartPage(1000, 500, "L");
    EXPECT_NE(page.find("<div id='welcome' style='height:500px'>"), std::string::npos);
    EXPECT_NE(page.find("style=\"height:500px;width:1000px\""), std::string::npos);
    EXPECT_EQ(page.find("%"), std::string::npos) << "a placeholder is left";
}

TEST(ChartPage, ScriptsRunInThePage) {
    EXPECT_EQ(charts::HideWelcomeBannerScript(), "document.getElementById('welcome').style.display = 'none'");
    EXPECT_EQ(charts::ResizeChartDivScript("tu1_div", "tu1_chart", 1000, 500),
              "var dom=document.querySelector(\"#tu1_div\");\r\n"
              "dom.style.height=\"500px\";\r\n"
              "dom.style.width=\"1000px\";\r\n"
              "tu1_chart.resize(); ");
}

TEST(ChartPage, ReplaceAllDoesNotRescanWhatItInserted) {
    EXPECT_EQ(charts::ReplaceAll("%a% and %a%", "%a%", "x%a%"), "x%a% and x%a%");
    EXPECT_EQ(charts::ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
