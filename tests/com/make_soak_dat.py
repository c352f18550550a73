"""Writes a dat file of N posts (code page 932, LF line ends) to stdout."""
import sys

posts = int(sys.argv[1])
out = sys.stdout.buffer
for n in range(1, posts + 1):
    name = "名無しさん" if n % 3 else "</b>◆trip{:04d} <b>".format(n)
    mail = "sage" if n % 2 else ""
    link = ' <a href="../test/read.cgi/news/1100000000/{0}" target="_blank">&gt;&gt;{0}</a>'.format(
        max(1, n - 1))
    body = " {0}番目の書き込みです。 <br> ｶﾀｶﾅ と http://www.example.com/{0} {1} ".format(n, link)
    title = "ソークテスト" if n == 1 else ""
    line = "{}<>{}<>2004/05/01(土) 12:{:02d}:{:02d} ID:id{:05d}<>{}<>{}\n".format(
        name, mail, n // 60 % 60, n % 60, n, body, title)
    out.write(line.encode("cp932"))
