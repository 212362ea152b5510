<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>QtHostTest</name>
    <message>
        <source>Hello</source>
        <translation>안녕하세요</translation>
    </message>
</context>
</TS>
