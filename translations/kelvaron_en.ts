<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>kelvaron::ArithmeticError</name>
    <message>
        <source>オーバーフローしました。</source>
        <translation>Overflow.</translation>
    </message>
    <message>
        <source>0 で除算しました。</source>
        <translation>Division by zero.</translation>
    </message>
</context>
<context>
    <name>kelvaron::app::CommandLine</name>
    <message>
        <source>正しい URL ではありません。</source>
        <translation>Not a valid URL.</translation>
    </message>
    <message>
        <source>このコンピューターのファイルではないため、測れません。</source>
        <translation>Not a file on this computer, so it cannot be measured.</translation>
    </message>
    <message>
        <source>名前が空です。</source>
        <translation>The name is empty.</translation>
    </message>
    <message>
        <source>今の作業フォルダーがわからないため、測れません。</source>
        <translation>The current working folder is unknown, so it cannot be measured.</translation>
    </message>
</context>
<context>
    <name>kelvaron::app::DropHandler</name>
    <message>
        <source>取得中...</source>
        <translation>Measuring...</translation>
    </message>
    <message>
        <source>再生時間を測るプログラム %1 を起動できませんでした（%2）。ドロップしたファイルは測れません。</source>
        <translation>The program that measures playing times, %1, could not be started (%2). The dropped files cannot be measured.</translation>
    </message>
</context>
<context>
    <name>kelvaron::app::HandOver</name>
    <message>
        <source>%1 を作れないため、ほかの起動とファイルを受け渡しできません。この起動はひとりで動きます。</source>
        <translation>%1 cannot be made, so files cannot be handed between starts; this one runs alone.</translation>
    </message>
    <message>
        <source>動いている計算機がファイルを受け取らなかったため、ここで測ります。</source>
        <translation>The running calculator did not take the files; they are measured here.</translation>
    </message>
    <message>
        <source>%1 がフォルダーのため、ほかの起動とファイルを受け渡しできません。この起動はひとりで動きます。</source>
        <translation>%1 is a folder, so files cannot be handed between starts; this one runs alone.</translation>
    </message>
</context>
<context>
    <name>kelvaron::app::ProgramMain</name>
    <message>
        <source>渡されたものはどれも測れません。</source>
        <translation>None of the files given can be measured.</translation>
    </message>
    <message>
        <source>ほか %1 件</source>
        <translation>and %1 more</translation>
    </message>
</context>
<context>
    <name>kelvaron::window::Form1</name>
    <message>
        <source>ディスプレイ</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>メモリ</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>貼り付け(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>書式(&amp;F)</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source>時:分:秒(&amp;1)</source>
        <translation>&amp;Hours:Minutes:Seconds</translation>
    </message>
    <message>
        <source>分:秒(&amp;2)</source>
        <translation>&amp;Minutes:Seconds</translation>
    </message>
    <message>
        <source>秒(&amp;3)</source>
        <translation>&amp;Seconds</translation>
    </message>
    <message>
        <source>設定を保存する(&amp;S)</source>
        <translation>&amp;Remember Format</translation>
    </message>
    <message>
        <source>ドロップで常に加算(&amp;A)</source>
        <translation>&amp;Always Add on Drop</translation>
    </message>
    <message>
        <source>履歴(&amp;H)</source>
        <translation>&amp;History</translation>
    </message>
    <message>
        <source>等号</source>
        <translation>Equals</translation>
    </message>
    <message>
        <source>符号の変更</source>
        <translation>Change sign</translation>
    </message>
    <message>
        <source>区切り / 小数点</source>
        <translation>Separator / decimal point</translation>
    </message>
    <message>
        <source>時間の区切り「:」を入力します。Ctrl を押しながらクリックすると小数点「.」を入力します。</source>
        <translation>Types the time separator &quot;:&quot;. A click with Ctrl held types the decimal point &quot;.&quot;.</translation>
    </message>
    <message>
        <source>すべてクリア</source>
        <translation>Clear all</translation>
    </message>
    <message>
        <source>入力のクリア</source>
        <translation>Clear entry</translation>
    </message>
    <message>
        <source>最後の桁を削除</source>
        <translation>Delete last digit</translation>
    </message>
    <message>
        <source>加算</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>減算</source>
        <translation>Subtract</translation>
    </message>
    <message>
        <source>乗算</source>
        <translation>Multiply</translation>
    </message>
    <message>
        <source>除算</source>
        <translation>Divide</translation>
    </message>
    <message>
        <source>パーセント</source>
        <translation>Percent</translation>
    </message>
    <message>
        <source>右の値を左の値に対するパーセントとして計算します。</source>
        <translation>Evaluates with the right-hand value taken as a percentage of the left-hand one.</translation>
    </message>
    <message>
        <source>メモリに加算</source>
        <translation>Memory add</translation>
    </message>
    <message>
        <source>メモリから減算</source>
        <translation>Memory subtract</translation>
    </message>
    <message>
        <source>メモリの呼び出し</source>
        <translation>Memory recall</translation>
    </message>
    <message>
        <source>メモリのクリア</source>
        <translation>Memory clear</translation>
    </message>
    <message>
        <source>右の値の秒数を数として掛けます（00:01:00 * 3 は 3 分）。</source>
        <translation>Multiplies by the seconds of the right-hand value as a plain number (00:01:00 * 3 is three minutes).</translation>
    </message>
    <message>
        <source>右の値の秒数を数として割ります（00:01:00 / 00:00:04 は 15 秒）。</source>
        <translation>Divides by the seconds of the right-hand value as a plain number (00:01:00 / 00:00:04 is 15 seconds).</translation>
    </message>
</context>
<context>
    <name>kelvaron::window::Form2</name>
    <message>
        <source>履歴</source>
        <translation>History</translation>
    </message>
    <message>
        <source>リストから削除</source>
        <translation>&amp;Remove from List</translation>
    </message>
    <message>
        <source>すべて選択</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>選択 %1 個 (%2)</source>
        <translation>%1 selected (%2)</translation>
    </message>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
</context>
<context>
    <name>kelvaron::window::HistoryModel</name>
    <message>
        <source>ファイル名</source>
        <translation>File Name</translation>
    </message>
    <message>
        <source>演奏時間</source>
        <translation>Length</translation>
    </message>
    <message>
        <source> (不正なエンコーディング)</source>
        <translation> (invalid encoding)</translation>
    </message>
</context>
<context>
    <name>kelvaron::window::ListView</name>
    <message>
        <source>履歴の一覧</source>
        <translation>History list</translation>
    </message>
</context>
<context>
    <name>kelvaron::window::StatusBar</name>
    <message>
        <source>選択の合計</source>
        <translation>Selection total</translation>
    </message>
</context>
</TS>
